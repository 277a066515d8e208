// The page payload as both of its sides read it: the builder that writes it and the page script
// that reads it. The script's names of the row columns and of the no-extension value are written
// from this header when the page is built (tools/page_template.cpp), so a column renamed or moved
// here moves on both sides at once.
//
// The payload is one JSON object: the head keys below on its first line, then "rows", one row a
// line, each row a list of the columns below in their order.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace page_payload {

// Keys of the head.
namespace head {
inline constexpr std::string_view TITLE = "title";
inline constexpr std::string_view NO_LOCAL = "no_local";  // true: the page is opened on no machine
// true: the payload holds no rows, and the page asks its server for every search and filter
inline constexpr std::string_view SERVED = "served";
// Present when the machine the page is built on opens its files by link: an object of the two
// prefixes below, to which the page adds the path, escaped as encodeURIComponent does.
inline constexpr std::string_view OPEN_LINKS = "open_links";
inline constexpr std::string_view OPEN_LINK_FILE = "open";      // opens the file
inline constexpr std::string_view OPEN_LINK_FOLDER = "folder";  // shows it in its folder
inline constexpr std::string_view MACHINES = "machines";  // list of objects with the keys below
inline constexpr std::string_view MACHINE_NAME = "name";
inline constexpr std::string_view MACHINE_SCANNED_AT = "scanned_at";
inline constexpr std::string_view MACHINE_TOTAL = "total";
inline constexpr std::string_view TOTAL = "total";        // rows of all machines
inline constexpr std::string_view SIZE = "size";          // bytes of all files
inline constexpr std::string_view DIRS = "dirs";          // the folder table
inline constexpr std::string_view SYNONYMS = "syn";
inline constexpr std::string_view STOP_WORDS = "stop";
inline constexpr std::string_view CATEGORIES = "cats";
inline constexpr std::string_view TOP_EXTS = "top_exts";
inline constexpr std::string_view YEARS = "years";
inline constexpr std::string_view BUILT_AT = "built_at";
inline constexpr std::string_view ROWS = "rows";          // last: the rows follow
}  // namespace head

// The places of a row's values.
enum Column : std::size_t {
  COL_DIR,      // index into the folder table
  COL_NAME,     // file name
  COL_EXT,      // extension, "" when none
  COL_SIZE,     // bytes
  COL_MTIME,    // seconds since the epoch
  COL_SNIPPET,  // the first characters of the text
  COL_MACHINE,  // index into the machine list
  COLUMN_COUNT
};

// Every column under the name the page script knows it by; the same as the enumerator's, so that
// one name means one column on both sides.
struct ColumnName {
  std::string_view name;
  Column column;
};
inline constexpr ColumnName COLUMN_NAMES[] = {
    {"COL_DIR", COL_DIR},       {"COL_NAME", COL_NAME},   {"COL_EXT", COL_EXT},
    {"COL_SIZE", COL_SIZE},     {"COL_MTIME", COL_MTIME}, {"COL_SNIPPET", COL_SNIPPET},
    {"COL_MACHINE", COL_MACHINE},
};

constexpr bool each_column_named_once() {
  if (std::size(COLUMN_NAMES) != COLUMN_COUNT) return false;
  for (std::size_t column = 0; column < COLUMN_COUNT; ++column) {
    int named = 0;
    for (const ColumnName& entry : COLUMN_NAMES) named += entry.column == column ? 1 : 0;
    if (named != 1) return false;
  }
  return true;
}
static_assert(each_column_named_once(), "every column needs one script name");

// What the extension figures ("top_exts") call files without an extension; the page's type
// dropdown offers it and finds exactly those files by it.
inline constexpr std::string_view NO_EXT = "无";

}  // namespace page_payload
