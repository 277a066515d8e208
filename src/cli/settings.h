// The run's settings and the set.ini file that keeps them between runs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/own_files.h"

namespace cli {

inline constexpr const char* SET_NAME = own_files::SETTINGS_NAME;
inline constexpr const char* CONF_NAME = "quorrin_config.json";  // older JSON settings

struct Settings {
  std::vector<std::string> roots;  // as written or chosen; empty means every drive
  bool quick = false;
  std::string inbox = own_files::MANIFESTS_FOLDER;
  bool open_links = true;  // the page's file names open the files, through a registered link
  std::vector<std::pair<std::string, std::string>> cats;  // name -> keywords, in order
  std::string server;
  std::string token;
  std::vector<std::string> warnings;  // parts of set.ini that nothing reads, to be shown
};

// A comma list as users type it: full-width commas, "、" and semicolons count as commas, parts
// are trimmed and empty parts dropped.
std::vector<std::string> split_roots(std::string_view value);

// Full path of set.ini beside the executable.
std::string set_path();

// Reads set.ini beside the executable, or the older JSON file when set.ini is absent.
// Throws std::runtime_error with the reader's message when set.ini is present but invalid.
Settings load_set();
// Writes the whole of set.ini from `cfg` and returns its path.
std::string save_set(const Settings& cfg);

// The same, on explicit paths and texts, for callers that are not the running executable.
Settings load_set_from(const std::string& ini_path, const std::string& json_path);
// The exact text save_set writes, with `line_end` after every line. Every text it returns
// loads again through parse_settings.
std::string settings_text(const Settings& cfg, std::string_view line_end);
// Reads the bytes of a set.ini: UTF-8 with or without a byte-order mark, or GBK as Notepad
// saves "ANSI" on Chinese Windows. Throws std::runtime_error naming the offending line.
Settings parse_settings(std::string_view bytes);

}  // namespace cli
