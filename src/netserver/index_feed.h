// Keeps the search index in step with the stored manifests. Told that a machine's manifest was
// stored, it reads that file back (the stored manifest is the source of truth) and replaces the
// machine's rows, on a thread of its own and one machine at a time: SQLite has one writer, and
// an upload's reply never waits for the index. Machines told of again before their turn are
// indexed once, from the newest file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "netserver/search_index.h"
#include "netserver/store.h"

namespace netserver {

class IndexFeed {
 public:
  using Note = std::function<void(const std::string&)>;
  IndexFeed(const Store& store, Note note);
  ~IndexFeed();  // stop()

  // Takes the opened index and starts the thread. Every machine the store holds or the index
  // lists is checked once: a machine whose manifest is not the one its rows were made from is
  // indexed again, and rows whose manifest is gone are removed. Call after store.load().
  void start(std::unique_ptr<SearchIndex> index);

  // The machine's stored manifest changed (or was just stored); before start() it waits.
  void changed(const std::string& machine);

  // Finishes the replace in progress, if any, and ends the thread; the rest waits for the next run.
  void stop();

  // The index, for searching beside the feed; nullptr before start(), so a caller on another
  // thread must have seen start() return first (the server's endpoints wait for it).
  SearchIndex* index() const { return index_.get(); }

 private:
  void run(std::stop_token stop);
  void index_machine(const std::string& machine);

  const Store& store_;
  Note note_;
  std::unique_ptr<SearchIndex> index_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::set<std::string> pending_;
  std::jthread thread_;
};

// The hex SHA-256 of a stored manifest's bytes: what an index's rows record they were made from.
std::string manifest_source(std::string_view bytes);

}  // namespace netserver
