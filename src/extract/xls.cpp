#include "extract/xls.h"

#include <algorithm>
#include <cstdint>

#include "base/unicode.h"

namespace extract {
namespace {

constexpr std::uint16_t RECORD_BOF = 0x0809;
constexpr std::uint16_t RECORD_EOF = 0x000A;
constexpr std::uint16_t RECORD_FILEPASS = 0x002F;
constexpr std::uint16_t RECORD_SST = 0x00FC;
constexpr std::uint16_t RECORD_CONTINUE = 0x003C;
constexpr std::uint16_t BIFF8_VERSION = 0x0600;

// Flag bits of a string header.
constexpr std::uint8_t HIGH_BYTE = 0x01;  // two bytes a character
constexpr std::uint8_t EXT_ST = 0x04;     // phonetic data follows the formatting runs
constexpr std::uint8_t RICH_ST = 0x08;    // formatting runs follow the characters
constexpr std::uint64_t RUN_BYTES = 4;

std::uint32_t little_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

struct Record {
  std::uint16_t type = 0;
  std::string_view body;  // cut at the stream's end, so a cut-off SST still gives its first strings
  std::size_t next = 0;   // where the following record starts; may lie past the stream's end
};

std::optional<Record> record_at(std::string_view stream, std::size_t pos) {
  if (pos > stream.size() || stream.size() - pos < 4) return std::nullopt;
  Record record;
  record.type = static_cast<std::uint16_t>(little_endian(stream.substr(pos, 2)));
  const std::size_t length = little_endian(stream.substr(pos + 2, 2));
  record.body = stream.substr(pos + 4, length);
  record.next = pos + 4 + length;
  return record;
}

// The bytes of the SST as one sequence: its own body, then the bodies of the CONTINUE records
// that directly follow it. Anything else ends the table.
struct SstCursor {
  std::string_view stream;
  std::string_view body;  // what is left unread of the current record
  std::size_t next = 0;
};

// Steps into the next CONTINUE record that holds data; an empty one carries nothing to read.
bool next_continue(SstCursor& cursor) {
  for (;;) {
    const std::optional<Record> record = record_at(cursor.stream, cursor.next);
    if (!record || record->type != RECORD_CONTINUE) return false;
    cursor.body = record->body;
    cursor.next = record->next;
    if (!cursor.body.empty()) return true;
  }
}

// A little-endian field of up to four bytes. Headers should not straddle a record end, but one
// that does is read straight on, as the bytes leave no doubt.
std::optional<std::uint32_t> read_field(SstCursor& cursor, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (cursor.body.empty() && !next_continue(cursor)) return std::nullopt;
    value |= std::uint32_t{static_cast<unsigned char>(cursor.body[0])} << (8 * i);
    cursor.body.remove_prefix(1);
  }
  return value;
}

// Formatting runs and phonetic data carry no flag byte where they cross a record end.
bool skip(SstCursor& cursor, std::uint64_t size) {
  while (size > 0) {
    if (cursor.body.empty() && !next_continue(cursor)) return false;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, cursor.body.size()));
    cursor.body.remove_prefix(take);
    size -= take;
  }
  return true;
}

struct Collected {
  std::vector<std::string> strings;
  std::size_t chars = 0;
  std::size_t enough = 0;
};

enum class Outcome { whole, enough, short_of_data };

// Appends the characters of one string to the last of `collected.strings`. A high surrogate waits
// for its partner, which may come after a record end and its flag byte.
Outcome read_characters(SstCursor& cursor, std::uint32_t count, bool high_byte,
                        Collected& collected) {
  std::string& out = collected.strings.back();
  char32_t pending_high = 0;
  auto emit = [&](char32_t c) {
    unicode::append_utf8(out, c);
    ++collected.chars;
  };
  while (count > 0) {
    if (cursor.body.empty()) {
      if (!next_continue(cursor)) return Outcome::short_of_data;
      high_byte = cursor.body[0] & HIGH_BYTE;
      cursor.body.remove_prefix(1);
      continue;
    }
    const std::size_t width = high_byte ? 2 : 1;
    // A character is never split between records; half of one means the lengths are wrong.
    if (cursor.body.size() < width) return Outcome::short_of_data;
    const char32_t unit = little_endian(cursor.body.substr(0, width));
    cursor.body.remove_prefix(width);
    --count;
    if (pending_high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
      emit(0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
      pending_high = 0;
    } else {
      if (pending_high != 0) {
        emit(unicode::REPLACEMENT);
        pending_high = 0;
        if (collected.chars >= collected.enough) return Outcome::enough;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        pending_high = unit;
      } else {
        emit(unit);  // a lone low surrogate comes out as U+FFFD
      }
    }
    if (collected.chars >= collected.enough) return Outcome::enough;
  }
  if (pending_high != 0) emit(unicode::REPLACEMENT);
  return Outcome::whole;
}

// One XLUnicodeRichExtendedString: cch u16, flags u8, cRun u16 when rich, cbExtRst u32 when
// phonetic, the characters, 4 bytes a run, then the phonetic block.
Outcome read_string(SstCursor& cursor, Collected& collected) {
  const std::optional<std::uint32_t> count = read_field(cursor, 2);
  const std::optional<std::uint32_t> flags = read_field(cursor, 1);
  if (!count || !flags) return Outcome::short_of_data;
  std::uint64_t trailer = 0;
  if (*flags & RICH_ST) {
    const std::optional<std::uint32_t> runs = read_field(cursor, 2);
    if (!runs) return Outcome::short_of_data;
    trailer += *runs * RUN_BYTES;
  }
  if (*flags & EXT_ST) {
    const std::optional<std::uint32_t> phonetic = read_field(cursor, 4);
    if (!phonetic) return Outcome::short_of_data;
    trailer += *phonetic;
  }
  collected.strings.emplace_back();
  Outcome outcome = read_characters(cursor, *count, *flags & HIGH_BYTE, collected);
  if (outcome == Outcome::whole && !skip(cursor, trailer)) outcome = Outcome::short_of_data;
  // A string the data cannot finish is more likely misread bytes than text: it goes.
  if (outcome == Outcome::short_of_data) collected.strings.pop_back();
  return outcome;
}

}  // namespace

std::optional<std::vector<std::string>> xls_shared_strings(std::string_view workbook,
                                                           std::size_t enough_chars) {
  const std::optional<Record> bof = record_at(workbook, 0);
  if (!bof || bof->type != RECORD_BOF || bof->body.size() < 2 ||
      little_endian(bof->body.substr(0, 2)) != BIFF8_VERSION)
    return std::nullopt;

  // The SST belongs to the workbook globals, which end at the first EOF; the sheets follow.
  std::optional<Record> record = record_at(workbook, bof->next);
  while (record && record->type != RECORD_SST) {
    if (record->type == RECORD_FILEPASS || record->type == RECORD_EOF) return std::nullopt;
    record = record_at(workbook, record->next);
  }
  if (!record || record->body.size() < 8) return std::nullopt;

  // Only the unique count matters: cstTotal counts the cells that use the table.
  const std::uint32_t unique = little_endian(record->body.substr(4, 4));
  SstCursor cursor{workbook, record->body.substr(8), record->next};
  Collected collected;
  collected.enough = enough_chars;
  // Every string takes at least three bytes, so a huge count runs out of data, not of memory.
  for (std::uint32_t i = 0; i < unique && collected.chars < enough_chars; ++i) {
    const Outcome outcome = read_string(cursor, collected);
    if (outcome == Outcome::enough) break;
    if (outcome == Outcome::short_of_data) {
      if (collected.strings.empty()) return std::nullopt;
      break;
    }
  }
  return collected.strings;
}

}  // namespace extract
