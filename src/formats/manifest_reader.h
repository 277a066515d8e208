// The one reader of manifests. A manifest is a header line naming the machine, then one record
// per line; each line is a JSON object of its own. Two policies read it:
//
// - lenient, for the page builder: it takes what it can from any file that claims to be a
//   manifest. Blank lines are passed over, and so are lines that are not UTF-8, no JSON object
//   or longer than the bound, which are counted as damage; the first object line is the header
//   when it holds "machine" and no "p"; every other object line holding "p" is a record,
//   whatever its values' types (the caller decides what to make of them). One damaged line,
//   such as the last one of a copy cut inside a character, never costs the rest of the file.
// - strict, for the server, which must never store what would break or bend another machine's
//   page: every line must be a JSON object within the bound and the nesting limit, the first one
//   a header with a usable machine name, every other one a record whose "p" is text, whose "n",
//   "e" and "t" are text when present and whose "s" and "m" are whole numbers in the range the
//   lenient reading takes. What the strict policy accepts, the lenient one reads the same.
//
// Both read lines ending in LF, CR LF or CR, the last one possibly without its end, and both
// refuse a line that starts with a byte-order mark (a JSON reader would skip it silently, so a
// file of another editor would read differently here and elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manifest {

// The longest manifest line a reader accepts. The longest line this program writes (a path of
// 32,767 UTF-16 units, each escaped, and a full snippet) stays well below it; anything longer
// is damage, and bounding it keeps a hostile file from taking the memory.
inline constexpr std::size_t MAX_MANIFEST_LINE = 1 << 20;
// The longest machine name the strict policy accepts, in bytes.
inline constexpr std::size_t MAX_MACHINE_NAME_BYTES = 200;

enum class Kind : std::uint8_t {
  missing, null, boolean, integer, unsigned_integer, floating, text, array, object
};

// One top-level member's value; only the field of its kind is meaningful.
struct Value {
  Kind kind = Kind::missing;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
};

// The members of one line that manifests use. Filled without building a document tree, so a
// manifest of a million lines is read without a million small maps.
struct Line {
  Value p, n, e, t, s, m, machine, scanned_at;
  std::vector<std::string> roots;  // the texts of a top-level "roots" list
  std::uint64_t number = 0;        // the line's number in the file, from 1
  bool is_record() const { return p.kind != Kind::missing; }
};

// The whole number a size or time stands for in the lenient reading: whole numbers as they are,
// fractions cut toward zero, texts of whole decimal numbers ("12", " -7 ", "1_000", "１２"),
// true and false as 1 and 0, missing as 0; nothing for what has no such number.
std::optional<std::int64_t> whole_number(const Value& value);

// A value as a message shows it: texts quoted and cut to 40 characters, containers by kind.
std::string shown_value(const Value& value);

enum class Policy { lenient, strict };

enum class Failure {
  none,
  unreadable,     // the file cannot be opened or a read failed part-way
  invalid,        // strict: a line breaks the rules
  line_too_long,  // strict: a line is longer than the bound
};

struct Reading {
  Failure failure = Failure::none;
  std::string problem;      // strict: which line and what is wrong with it, for the uploader
  std::string machine;      // from the header; "" when there is none
  std::string scanned_at;   // from the header; "" when it lacks one
  std::vector<std::string> roots;  // from the header: the folders its scan walked
  std::uint64_t records = 0;
  // Lenient: the lines passed over as damage, and the number of the first of them (0: none).
  std::uint64_t damaged_lines = 0;
  std::uint64_t first_damaged_line = 0;
};

struct ReadOptions {
  Policy policy = Policy::lenient;
  std::size_t max_line = MAX_MANIFEST_LINE;
  bool header_only = false;  // stop after the header (or the first line that is not one)
};

// Called with each record line as it is read; the line is reused for the next one.
using RecordFn = std::function<void(Line& record)>;

// Reads the manifest file at `path`. Throws base::Interrupted on Ctrl+C.
Reading read_file(const std::string& path, const ReadOptions& options,
                  const RecordFn& each = nullptr);
// The same over bytes already in memory (an upload).
Reading read_bytes(std::string_view bytes, const ReadOptions& options,
                   const RecordFn& each = nullptr);

}  // namespace manifest
