/*
 * Decodes text stored in legacy code pages, or in UTF-8, to UTF-8. decode_code_page picks the
 * route: lookup tables for the pages double_byte_page knows, separate decoders for Windows-1252,
 * GBK and UTF-8, and plain ASCII for the rest. The decoders written out here drop what they cannot
 * decode and put no replacement character in its place. is_lead_byte draws on the same tables and
 * also lets ascii_only step over whole pairs.
 */
#include "extract/code_pages.h"

#include <algorithm>
#include <span>

#include "base/unicode.h"

namespace extract {
namespace {

// 0x80-0x9F of Windows-1252; 0 marks the undefined bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Both ends belong to the range.
struct ByteRange {
  unsigned char first;
  unsigned char last;
};

bool in_ranges(std::span<const ByteRange> ranges, unsigned char byte) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [byte](const ByteRange& r) { return byte >= r.first && byte <= r.last; });
}

// One double-byte page: what each high byte means alone, and the grid of pairs over the bytes
// the page reserves for lead and trail bytes.
struct DoubleBytePage {
  const char16_t* singles;  // 0x80-0xFF; 0: a lead byte or undefined
  const char16_t* pairs;    // 0: reserved for a pair, but not one that decodes
  std::span<const ByteRange> leads;
  std::span<const ByteRange> trails;
  unsigned char lead_first, lead_last, trail_first, trail_last;

  // The grid is stored lead by lead. With leads from 0x81 and trails 0x40 to 0xFE, a row has 191
  // cells and the pair 0x82 0x41 is cell 191 + 1 = 192. Nothing is checked here, so the caller
  // tests both bytes against the ranges first.
  char16_t pair(unsigned char lead, unsigned char trail) const {
    const unsigned trail_count = trail_last - trail_first + 1u;
    return pairs[(lead - lead_first) * trail_count + (trail - trail_first)];
  }
};

#include "dbcs_tables.inc"

const DoubleBytePage* double_byte_page(int code_page) {
  switch (code_page) {
    case CP_SHIFT_JIS:
      return &kCp932;
    case CP_HANGUL:
      return &kCp949;
    case CP_BIG5:
      return &kCp950;
    default:
      return nullptr;
  }
}

// Johab has no table; its lead bytes are still known, so a pair is dropped whole.
constexpr int CP_JOHAB = 1361;

std::string decode_western(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) {
    const char32_t c = cp1252_char(static_cast<unsigned char>(b));
    if (c != unicode::REPLACEMENT) unicode::append_utf8(out, c);
  }
  return out;
}

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const unicode::Utf8Step step = unicode::utf8_step(bytes, pos);
    if (step.valid) out.append(bytes.substr(pos, step.length));
    pos += step.length;
  }
  return out;
}

std::string decode_double_byte(std::string_view bytes, const DoubleBytePage& page) {
  std::string out;
  // A two-byte pair often becomes three bytes of UTF-8; this is only a size hint.
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    if (const char16_t single = page.singles[b - 0x80]) {
      unicode::append_utf8(out, single);
      ++pos;
      continue;
    }
    const bool pair = in_ranges(page.leads, b) && pos + 1 < bytes.size() &&
                      in_ranges(page.trails, static_cast<unsigned char>(bytes[pos + 1]));
    // A lead byte without a fitting trail is dropped alone, and the next byte is then looked at
    // afresh, so an ASCII character there survives.
    if (!pair) {
      ++pos;
      continue;
    }
    // An unassigned pair yields nothing, but both its bytes are still passed over; otherwise a
    // trail byte in the ASCII range would come out as a stray letter.
    if (const char16_t c = page.pair(b, static_cast<unsigned char>(bytes[pos + 1]))) {
      unicode::append_utf8(out, c);
    }
    pos += 2;
  }
  return out;
}

std::string ascii_only(std::string_view bytes, int code_page) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const auto b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (is_lead_byte(code_page, b)) {
      // Skips the trail byte, which may look like ASCII: under CP_JOHAB, 0x88 0x41 0x42 gives just
      // "B". After a lead byte at the very end, the loop simply stops.
      ++pos;
    }
  }
  return out;
}

}  // namespace

char32_t cp1252_char(unsigned char byte) {
  // Outside 0x80-0x9F a Windows-1252 byte equals its code point.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char16_t c = kCp1252High[byte - 0x80];
  return c == 0 ? unicode::REPLACEMENT : c;
}

bool is_lead_byte(int code_page, unsigned char byte) {
  if (const DoubleBytePage* page = double_byte_page(code_page)) {
    return in_ranges(page->leads, byte);
  }
  // These two pages have no table here, so their lead range is spelled out; for other pages no
  // byte is a lead.
  return (code_page == CP_GBK || code_page == CP_JOHAB) && byte >= 0x81 && byte <= 0xFE;
}

std::string decode_code_page(std::string_view bytes, int code_page) {
  if (const DoubleBytePage* page = double_byte_page(code_page)) {
    return decode_double_byte(bytes, *page);
  }
  switch (code_page) {
    // Code page 0 is read as Windows-1252.
    case 0:
    case CP_WESTERN:
      return decode_western(bytes);
    case CP_GBK:
      return unicode::to_utf8(unicode::decode_gbk(bytes));
    case CP_UTF8:
      return decode_utf8(bytes);
    default:
      return ascii_only(bytes, code_page);
  }
}

}  // namespace extract
