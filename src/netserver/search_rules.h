// The page's search rules, for a server that answers searches itself: the reading of a query
// that the page made and sent (see the page's readingOf), applied to entries read from the
// manifests, gives the page's own answer: the mode, the hits, their order, the total, the pages
// and the page of results.
//
// The rules, as the page applies them:
// - An entry passes the filters when it is of the machine asked for (if any), its time lies in
//   the reading's range (if any), its extension is one of the reading's types (if any; the
//   payload's word for "no extension" stands for files without one), and neither its name nor
//   its folder holds an excluded word.
// - Without terms, every entry that passes is listed (mode FILTER).
// - With terms, an entry holds a word when its name or folder (or, for a word of two UTF-16
//   units or more, its snippet) holds it, and a pinyin spelling when its name or folder holds a
//   run of characters read so. The hits are the entries that hold, for every group, one of its
//   words or its spelling (mode AND); when no entry passing the filters does, those holding any
//   (mode OR). All tests are on texts lower-cased by unicode::lower, as the page lowers them.
// - Hits are ranked by score (each main term's points for where it stands, pinyin points where
//   only the spelling is held), then by the order asked for; a sort by time, name or size, or
//   the sort value "time", gives every hit the same score.
// - The orders: newest first (the default), oldest first ("time_asc"), by lower-cased name in
//   UTF-16 order ("name"), largest first ("size"); entries alike keep payload order (`seq`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/collect.h"

namespace search_rules {

inline constexpr std::size_t PER_PAGE = 100;  // results on a page, as the page shows them

// Bounds of a reading; a reading beyond them is refused, not cut, so that what the server
// answers is always what the page would.
inline constexpr std::size_t MAX_READING_BYTES = 4096;  // of its JSON text, as readingOf's bound
inline constexpr std::size_t MAX_GROUPS = 10;           // main terms; the page keeps 10
inline constexpr std::size_t MAX_GROUP_WORDS = 16;      // a term and its synonyms
inline constexpr std::size_t MAX_WORD_CHARS = 128;      // code points of one word
inline constexpr std::size_t MAX_EXCLUDED = 16;
inline constexpr std::size_t MAX_TYPES = 128;   // extensions asked for
inline constexpr std::size_t MAX_WAYS = 8;      // pinyin cuts of one word; the page tries 8
inline constexpr std::size_t MAX_INITIALS = 6;  // longest word read as initials

// How a main term of Latin letters spells a name in pinyin.
struct Spelling {
  std::vector<std::vector<std::string>> ways;  // its cuts into syllables of the pinyin table
  bool initials = false;                       // its letters are read as initials too
};

struct Reading {
  std::vector<std::vector<std::string>> groups;  // per main term: the term, then its synonyms
  std::vector<std::optional<Spelling>> spelt;    // per group
  std::vector<std::string> exclude;
  std::optional<std::array<double, 2>> time;  // first and last second, both included
  std::vector<std::string> types;             // extensions
  std::vector<std::string> kinds;             // the type words' kinds, for showing only
};

// A reading from its JSON text; on failure `error` is the message for the user.
struct ParsedReading {
  std::optional<Reading> reading;
  std::string error;
};
ParsedReading parse_reading(std::string_view json);

// One entry as the page holds it.
struct Entry {
  std::string machine;
  std::string folder;  // offline::row_folder of its path
  std::string name;    // offline::row_name
  std::string ext;
  std::string snippet;  // offline::row_snippet
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  // Its place in the payload: machines in the page builder's order, each machine's records in
  // its manifest's order. Any numbers that rise along the payload will do.
  std::uint64_t seq = 0;
};

// The entry of a record as the payload writer makes its row (snippets already filled).
Entry entry_of(const offline::Record& record, std::string machine, std::uint64_t seq);

// The path the page shows and copies: folder, "\", name; the name alone without a folder.
std::string shown_path(const Entry& entry);

// The key an entry's name sorts by: the name lower-cased, in UTF-16 big-endian, so that
// comparing keys byte by byte (std::string's <, memcmp, a database's BLOB order) orders names as
// the browser compares them: by UTF-16 code units, a character beyond the BMP by its surrogates.
std::string name_order_key(std::string_view name);

enum class Mode { filter, every, any };
std::string_view mode_name(Mode mode);  // "FILTER", "AND", "OR", as the page names them

// The dropdowns that the reading does not carry.
struct Request {
  std::string machine;    // "" for every machine
  std::string sort;       // "", "time", "time_asc", "name", "size"; any other value reads as ""
  std::int64_t page = 1;  // from 1; a page out of range is the nearest one
};

struct Result {
  Mode mode = Mode::filter;
  std::size_t total = 0;
  std::size_t pages = 1;
  std::size_t page = 1;
  std::vector<std::size_t> items;  // indexes into the entries searched, in result order
};

// The page's answer over `entries`. With terms, the entries must include every entry that
// passes the filters and holds a word or a spelling of the reading (more do no harm: whether any
// entry holds every group decides the mode); without terms, every entry that passes.
Result search(const Reading& reading, const Request& request, const std::vector<Entry>& entries);

}  // namespace search_rules
