#include "extract/xls.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "base/unicode.h"
#include "extract/number_format.h"
#include "extract/snippet.h"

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

// Whether the stream opens as a BIFF8 workbook: the BOF of its globals, version 0x0600.
std::optional<Record> biff8_bof(std::string_view workbook) {
  const std::optional<Record> bof = record_at(workbook, 0);
  if (!bof || bof->type != RECORD_BOF || bof->body.size() < 2 ||
      little_endian(bof->body.substr(0, 2)) != BIFF8_VERSION)
    return std::nullopt;
  return bof;
}

// The strings of the SST record `sst` and its continuations, as xls_shared_strings describes.
std::optional<std::vector<std::string>> sst_strings(std::string_view workbook, const Record& sst,
                                                    std::size_t enough_chars) {
  if (sst.body.size() < 8) return std::nullopt;
  // Only the unique count matters: cstTotal counts the cells that use the table.
  const std::uint32_t unique = little_endian(sst.body.substr(4, 4));
  SstCursor cursor{workbook, sst.body.substr(8), sst.next};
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

// One string of a record outside the SST (a cell's label, a formula's text, a number format's
// code) at `pos` of the record's body: cch, a flag byte, the characters. Empty when damaged.
std::string string_in(std::string_view workbook, const Record& record, std::size_t pos) {
  if (pos > record.body.size()) return {};
  SstCursor cursor{workbook, record.body.substr(pos), record.next};
  Collected collected;
  collected.enough = std::numeric_limits<std::size_t>::max();
  if (read_string(cursor, collected) != Outcome::whole) return {};
  return std::move(collected.strings.back());
}

constexpr std::uint16_t RECORD_DATEMODE = 0x0022;
constexpr std::uint16_t RECORD_FORMAT = 0x041E;
constexpr std::uint16_t RECORD_XF = 0x00E0;
constexpr std::uint16_t RECORD_BOUNDSHEET = 0x0085;
constexpr std::uint16_t WORKSHEET_SUBSTREAM = 0x0010;
constexpr std::uint8_t SHEET_IS_WORKSHEET = 0x00;

// The cell records that show a value, and the records that may stand between a formula and the
// STRING record holding its text result.
constexpr std::uint16_t RECORD_LABELSST = 0x00FD, RECORD_LABEL = 0x0204, RECORD_RSTRING = 0x00D6,
                        RECORD_NUMBER = 0x0203, RECORD_RK = 0x027E, RECORD_MULRK = 0x00BD,
                        RECORD_FORMULA = 0x0006, RECORD_BOOLERR = 0x0205, RECORD_STRING = 0x0207,
                        RECORD_SHRFMLA = 0x04BC, RECORD_ARRAY = 0x0221, RECORD_TABLE = 0x0236;

struct SheetEntry {
  std::uint32_t offset = 0;  // of its BOF in the stream
  bool visible = true;
};

// What the workbook globals say about the cells.
struct Globals {
  std::optional<Record> sst;
  NumberFormats formats;
  std::vector<unsigned> xf_formats;  // the number format of each cell style, by its index
  std::vector<SheetEntry> worksheets;
  DateSystem dates = DateSystem::from_1900;
};

std::optional<Globals> read_globals(std::string_view workbook) {
  const std::optional<Record> bof = biff8_bof(workbook);
  if (!bof) return std::nullopt;
  Globals globals;
  for (std::optional<Record> record = record_at(workbook, bof->next);
       record && record->type != RECORD_EOF; record = record_at(workbook, record->next)) {
    const std::string_view body = record->body;
    switch (record->type) {
      case RECORD_FILEPASS:
        return std::nullopt;
      case RECORD_SST:
        if (!globals.sst) globals.sst = record;
        break;
      case RECORD_DATEMODE:
        if (body.size() >= 2 && little_endian(body.substr(0, 2)) == 1) {
          globals.dates = DateSystem::from_1904;
        }
        break;
      case RECORD_FORMAT:
        if (body.size() >= 2) {
          globals.formats[little_endian(body.substr(0, 2))] = string_in(workbook, *record, 2);
        }
        break;
      case RECORD_XF:
        if (body.size() >= 4) globals.xf_formats.push_back(little_endian(body.substr(2, 2)));
        break;
      case RECORD_BOUNDSHEET:
        // Macro sheets, charts and modules hold no cells worth showing.
        if (body.size() >= 6 && static_cast<std::uint8_t>(body[5]) == SHEET_IS_WORKSHEET) {
          globals.worksheets.push_back(
              {little_endian(body.substr(0, 4)), (static_cast<std::uint8_t>(body[4]) & 0x03) == 0});
        }
        break;
      default:
        break;
    }
  }
  return globals;
}

// A cell record of a sheet, found before it is read: sheets need not list cells in reading
// order, so they are sorted first and only read as far as the text is needed.
struct CellRef {
  std::uint16_t row = 0, col = 0;
  std::size_t record = 0;   // offset of the record in the stream
  std::uint16_t entry = 0;  // which value of a MULRK
};

bool shows_a_value(std::uint16_t type) {
  switch (type) {
    case RECORD_LABELSST:
    case RECORD_LABEL:
    case RECORD_RSTRING:
    case RECORD_NUMBER:
    case RECORD_RK:
    case RECORD_FORMULA:
    case RECORD_BOOLERR:
      return true;
    default:
      return false;
  }
}

// The cells of the worksheet whose BOF is at `offset`, in row and column order. Charts embedded
// in the sheet bring BOF-EOF substreams of their own, which are passed over.
std::vector<CellRef> cells_of_sheet(std::string_view workbook, std::size_t offset) {
  std::vector<CellRef> cells;
  const std::optional<Record> bof = record_at(workbook, offset);
  if (!bof || bof->type != RECORD_BOF || bof->body.size() < 4 ||
      little_endian(bof->body.substr(2, 2)) != WORKSHEET_SUBSTREAM)
    return cells;
  int depth = 1;
  for (std::size_t at = bof->next; depth > 0;) {
    const std::optional<Record> record = record_at(workbook, at);
    if (!record) break;
    const std::size_t here = at;
    at = record->next;
    if (record->type == RECORD_BOF) ++depth;
    if (record->type == RECORD_EOF) --depth;
    if (depth != 1 || record->body.size() < 6) continue;
    const auto row = static_cast<std::uint16_t>(little_endian(record->body.substr(0, 2)));
    const auto col = static_cast<std::uint16_t>(little_endian(record->body.substr(2, 2)));
    if (record->type == RECORD_MULRK) {
      const std::size_t values = (record->body.size() - 6) / 6;
      for (std::size_t i = 0; i < values; ++i) {
        cells.push_back(
            {row, static_cast<std::uint16_t>(col + i), here, static_cast<std::uint16_t>(i)});
      }
    } else if (shows_a_value(record->type)) {
      cells.push_back({row, col, here, 0});
    }
  }
  std::stable_sort(cells.begin(), cells.end(), [](const CellRef& a, const CellRef& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  return cells;
}

double ieee_double(std::string_view bytes) {
  std::uint64_t bits = 0;
  for (std::size_t i = 8; i-- > 0;) bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
  return std::bit_cast<double>(bits);
}

// An RK value: a double's upper 30 bits or a 30-bit integer, perhaps in hundredths.
double rk_value(std::uint32_t rk) {
  double value;
  if (rk & 0x02) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    value = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  }
  return rk & 0x01 ? value / 100 : value;
}

std::string error_text(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    case 0x2A:
      return "#N/A";
    default:
      return {};
  }
}

std::string boolean_text(std::uint8_t value) { return value ? "TRUE" : "FALSE"; }

struct SheetReading {
  std::string_view workbook;
  const Globals& globals;
  const std::vector<std::string>& strings;
};

std::string number_text(const SheetReading& reading, std::size_t style, double value) {
  const unsigned format =
      style < reading.globals.xf_formats.size() ? reading.globals.xf_formats[style] : 0;
  return format_number(value, format_code(reading.globals.formats, format), reading.globals.dates);
}

// The text of a formula whose result is a string: the STRING record after it, past the records
// of shared and array formulas that may come between.
std::string formula_string(const SheetReading& reading, const Record& formula) {
  // A shared or array formula and a data table stand between them at most; a longer run is
  // damage, and walking it for every formula would cost the square of it.
  constexpr int MAX_BETWEEN = 3;
  int between = 0;
  for (std::optional<Record> record = record_at(reading.workbook, formula.next);
       record && between <= MAX_BETWEEN;
       record = record_at(reading.workbook, record->next), ++between) {
    if (record->type == RECORD_STRING) return string_in(reading.workbook, *record, 0);
    if (record->type != RECORD_SHRFMLA && record->type != RECORD_ARRAY &&
        record->type != RECORD_TABLE)
      break;
  }
  return {};
}

std::string cell_text(const SheetReading& reading, const CellRef& cell) {
  const Record record = *record_at(reading.workbook, cell.record);
  const std::string_view body = record.body;
  const std::size_t style = little_endian(body.substr(4, 2));
  switch (record.type) {
    case RECORD_LABELSST: {
      if (body.size() < 10) return {};
      const std::uint32_t index = little_endian(body.substr(6, 4));
      return index < reading.strings.size() ? reading.strings[index] : std::string();
    }
    case RECORD_LABEL:
    case RECORD_RSTRING:
      return string_in(reading.workbook, record, 6);
    case RECORD_NUMBER:
      return body.size() < 14 ? std::string()
                              : number_text(reading, style, ieee_double(body.substr(6, 8)));
    case RECORD_RK:
      return body.size() < 10
                 ? std::string()
                 : number_text(reading, style, rk_value(little_endian(body.substr(6, 4))));
    case RECORD_MULRK: {
      const std::size_t at = 4 + 6 * std::size_t{cell.entry};
      return number_text(reading, little_endian(body.substr(at, 2)),
                         rk_value(little_endian(body.substr(at + 2, 4))));
    }
    case RECORD_FORMULA: {
      if (body.size() < 14) return {};
      // A result that is no number says so in its last two bytes; its first byte tells what.
      if (little_endian(body.substr(12, 2)) != 0xFFFF) {
        return number_text(reading, style, ieee_double(body.substr(6, 8)));
      }
      switch (static_cast<std::uint8_t>(body[6])) {
        case 0:
          return formula_string(reading, record);
        case 1:
          return boolean_text(static_cast<std::uint8_t>(body[8]));
        case 2:
          return error_text(static_cast<std::uint8_t>(body[8]));
        default:
          return {};
      }
    }
    case RECORD_BOOLERR:
      if (body.size() < 8) return {};
      return body[7] ? error_text(static_cast<std::uint8_t>(body[6]))
                     : boolean_text(static_cast<std::uint8_t>(body[6]));
    default:
      return {};
  }
}

}  // namespace

std::optional<std::vector<std::string>> xls_shared_strings(std::string_view workbook,
                                                           std::size_t enough_chars) {
  const std::optional<Record> bof = biff8_bof(workbook);
  if (!bof) return std::nullopt;
  // The SST belongs to the workbook globals, which end at the first EOF; the sheets follow.
  std::optional<Record> record = record_at(workbook, bof->next);
  while (record && record->type != RECORD_SST) {
    if (record->type == RECORD_FILEPASS || record->type == RECORD_EOF) return std::nullopt;
    record = record_at(workbook, record->next);
  }
  if (!record) return std::nullopt;
  return sst_strings(workbook, *record, enough_chars);
}

std::optional<std::vector<std::string>> xls_cell_texts(std::string_view workbook,
                                                       std::size_t enough_chars) {
  const std::optional<Globals> globals = read_globals(workbook);
  if (!globals) return std::nullopt;
  if (globals->worksheets.empty()) return xls_shared_strings(workbook, enough_chars);
  // Cells may point anywhere in the table, so it is read whole; it cannot outgrow the stream.
  std::vector<std::string> strings;
  if (globals->sst) {
    strings = sst_strings(workbook, *globals->sst, std::numeric_limits<std::size_t>::max())
                  .value_or(std::vector<std::string>());
  }
  const bool any_visible = std::any_of(globals->worksheets.begin(), globals->worksheets.end(),
                                       [](const SheetEntry& sheet) { return sheet.visible; });
  const SheetReading reading{workbook, *globals, strings};
  std::vector<std::string> texts;
  std::size_t chars = 0, sheets_read = 0, cells = 0;
  for (const SheetEntry& sheet : globals->worksheets) {
    if (any_visible && !sheet.visible) continue;
    // Every entry may name the same sheet: each walk costs the stream's length.
    if (sheets_read++ == MAX_SHEETS) break;
    for (const CellRef& cell : cells_of_sheet(workbook, sheet.offset)) {
      if (++cells > MAX_CELLS) return texts;
      std::string text = cell_text(reading, cell);
      if (unicode::strip(text).empty()) continue;
      chars += unicode::code_point_count(text);
      texts.push_back(std::move(text));
      if (chars >= enough_chars) return texts;
    }
  }
  return texts;
}

}  // namespace extract
