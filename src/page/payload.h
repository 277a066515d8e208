// The page payload: the merged records as compact rows sharing a folder table, the search
// vocabulary and the filter figures, as one JSON object packed as Base64 of gzip.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "page/categories.h"
#include "page/collect.h"

namespace offline {

inline constexpr std::size_t SNIPPET_CHARS = 200;  // code points of a snippet in the page

// One record as the page reads it. The texts refer into the MachineRecords it was made from,
// which must outlive the row, so a row costs no second copy of its texts.
struct PageRow {
  std::uint32_t dir = 0;       // index into the folder table
  std::string_view name;       // file name
  std::string_view ext;        // extension, "" when none
  std::int64_t size = 0;
  std::int64_t mtime = 0;      // seconds since the epoch
  std::string_view snippet;    // at most SNIPPET_CHARS code points
  std::uint32_t machine = 0;   // index into the machine list
};

struct Compacted {
  std::vector<std::string> dirs;  // every folder once, in the order of first use
  std::vector<PageRow> rows;
};

// What a record shows in the page, as its row carries it: its folder (the path before its last
// "\\", "" when none), its name (its own, else the part of its path after the last "\\") and its
// snippet (the first SNIPPET_CHARS code points). A server that searches by the page's rules
// reads its records the same way.
std::string_view row_folder(std::string_view p);
std::string_view row_name(const Record& record);
std::string_view row_snippet(std::string_view t);

// Rows for all machines in order, each folder stored once. (The payload writer makes the same
// rows one at a time instead of keeping the list.)
Compacted _compact_multi(const std::vector<MachineRecords>& machines);

// The payload's JSON text, exactly as packed: non-ASCII unescaped, and no white space but a line
// break before each row and after the last, so that every part but the rows comes first on one
// line and the rows follow one a line.
std::string payload_json(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at);

// One machine's records as the payload writer reads them, once and in order, so that they can
// come straight from a manifest. `records` calls its argument with each record. A machine
// without records is left out.
struct MachineFeed {
  std::string name;
  std::string scanned_at;
  std::function<void(const std::function<void(const Record&)>&)> records;
};

// Which machine the page counts as the one it is opened on: its files get links and no machine
// tag. The offline page is opened on the machine of its first manifest; the server's page is
// opened on none of them (the head then says "no_local": true). The server's page of no rows,
// which asks the server for every search, is `served` (the head then says "served": true too).
enum class LocalMachine { first, none, served };

// The gzip member (level 6) of the payload of the feeds, deflated on every core while the
// records stream by: no record is kept once its row is written. Throws std::runtime_error
// "清单里没有数据" when no feed holds a record, unless `local` is `served`. With `open_links`, the head gives the local
// machine's files the links of formats/open_link.h.
std::string gzip_payload(const std::vector<MachineFeed>& feeds, std::string_view title,
                         const CustomCats& custom, std::string_view built_at,
                         LocalMachine local = LocalMachine::first, bool open_links = false);

// The gzip member (level 6) of payload_json, made without holding the JSON text whole.
std::string gzip_payload(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at);

// Base64 of gzip_payload: the text that goes into the page.
std::string pack_payload(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at);

}  // namespace offline
