// Opens the search index on the engine the settings name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netserver/config.h"
#include "netserver/search_index.h"

namespace netserver {

struct EngineOpening {
  std::unique_ptr<SearchIndex> index;
  std::vector<std::string> notes;  // for the log: what was opened, and what was made anew
};

// SQLite at `sqlite_path`, or the PostgreSQL database of the settings. Throws
// std::runtime_error with a message for the person running the server.
EngineOpening open_index_engine(const IndexSettings& settings, const std::string& sqlite_path);

}  // namespace netserver
