#include "extract/word.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/little_endian.h"
#include "base/unicode.h"
#include "extract/code_pages.h"

namespace extract {
namespace {

constexpr std::uint16_t MAGIC = 0xA5EC;
// Word 6 and 95 files carry the same magic, but their FIB has no counted parts and their text
// lies in the document stream itself; reading them as Word 97 would yield junk.
constexpr std::uint16_t FIRST_NFIB_97 = 0x00C0;
constexpr std::size_t FIB_BASE_SIZE = 32;
constexpr std::size_t FIB_LID = 0x06;
constexpr std::size_t FIB_FLAGS = 0x0A;
constexpr std::size_t LID_FE_INDEX = 13;  // 16-bit entries into fibRgW
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0100;
constexpr std::uint16_t FLAG_WHICH_TABLE = 0x0200;
constexpr std::uint16_t FLAG_EXT_CHAR = 0x1000;
constexpr std::uint16_t FLAG_FAR_EAST = 0x4000;
constexpr std::uint16_t FLAG_OBFUSCATED = 0x8000;
constexpr std::size_t CCP_TEXT_INDEX = 3;  // 32-bit entries into fibRgLw
constexpr std::size_t CLX_INDEX = 33;      // fc/lcb pairs into fibRgFcLcb

constexpr unsigned char CLXT_PRC = 0x01;
constexpr unsigned char CLXT_PCDT = 0x02;
constexpr std::size_t PCD_SIZE = 8;
constexpr std::uint32_t FC_COMPRESSED = 0x40000000;
constexpr std::uint32_t FC_MASK = 0x3FFFFFFF;  // the top bit is reserved

constexpr char32_t FIELD_BEGIN = 0x13;
constexpr char32_t FIELD_SEPARATOR = 0x14;
constexpr char32_t FIELD_END = 0x15;
constexpr char32_t NON_BREAKING_HYPHEN = 0x1E;
// Where an automatically numbered footnote or endnote is referred to; the page shows its number.
constexpr char32_t AUTO_NOTE_MARK = 0x02;
// Open fields tracked one bit each; deeper fields (no real document has them) hide their text.
constexpr std::size_t MAX_FIELD_DEPTH = 64;

bool fits(std::string_view bytes, std::uint64_t pos, std::uint64_t len) {
  return pos <= bytes.size() && len <= bytes.size() - pos;
}

std::optional<std::uint16_t> u16_at(std::string_view bytes, std::uint64_t pos) {
  if (!fits(bytes, pos, 2)) return std::nullopt;
  return base::u16_at(bytes, static_cast<std::size_t>(pos));
}

std::optional<std::uint32_t> u32_at(std::string_view bytes, std::uint64_t pos) {
  if (!fits(bytes, pos, 4)) return std::nullopt;
  return base::u32_at(bytes, static_cast<std::size_t>(pos));
}

struct Fib {
  bool table_one;
  std::uint32_t ccp_text;
  std::uint32_t fc_clx;
  std::uint32_t lcb_clx;
  int compressed_page;  // the code page of the one-byte pieces
};

// The ANSI code page of a Windows language id, for the languages whose pages we decode.
int language_code_page(std::uint16_t lid) {
  switch (lid) {
    case 0x0804:  // Chinese, PRC
    case 0x1004:  // Chinese, Singapore
      return CP_GBK;
    case 0x0404:  // Chinese, Taiwan
    case 0x0C04:  // Chinese, Hong Kong
    case 0x1404:  // Chinese, Macao
      return CP_BIG5;
    case 0x0411:
      return CP_SHIFT_JIS;
    case 0x0412:
      return CP_HANGUL;
    default:
      return CP_WESTERN;
  }
}

// One-byte pieces of a file marked as using the extended character set, which every Word 97 and
// later writer sets, are Windows-1252 whatever the document's language: Chinese Word keeps
// quotes and dashes there, and GBK would turn them and their neighbours into ideographs. Without
// the mark the bytes are the writer's ANSI text, in the code page of the language it ran in: the
// East Asian language when the FIB names one, else the document's.
int compressed_code_page(std::string_view doc, std::uint16_t flags, std::uint64_t fib_rg_w,
                         std::uint16_t csw) {
  if (flags & FLAG_EXT_CHAR) return CP_WESTERN;
  std::uint16_t lid = base::u16_at(doc, FIB_LID);
  if ((flags & FLAG_FAR_EAST) && csw > LID_FE_INDEX) {
    if (const auto lid_fe = u16_at(doc, fib_rg_w + 2 * LID_FE_INDEX)) lid = *lid_fe;
  }
  return language_code_page(lid);
}

// The FIB's parts after the fixed base are each preceded by their count, and later writers
// lengthen them, so every offset past the base comes from the counts actually stored.
std::optional<Fib> read_fib(std::string_view doc) {
  if (doc.size() < FIB_BASE_SIZE || base::u16_at(doc, 0) != MAGIC ||
      base::u16_at(doc, 2) < FIRST_NFIB_97) {
    return std::nullopt;
  }
  const std::uint16_t flags = base::u16_at(doc, FIB_FLAGS);
  if (flags & (FLAG_ENCRYPTED | FLAG_OBFUSCATED)) return std::nullopt;

  std::uint64_t pos = FIB_BASE_SIZE;
  const auto csw = u16_at(doc, pos);
  if (!csw) return std::nullopt;
  const int compressed_page = compressed_code_page(doc, flags, pos + 2, *csw);
  pos += 2 + 2 * std::uint64_t{*csw};

  const auto cslw = u16_at(doc, pos);
  if (!cslw || *cslw <= CCP_TEXT_INDEX) return std::nullopt;
  const auto ccp_text = u32_at(doc, pos + 2 + 4 * CCP_TEXT_INDEX);
  pos += 2 + 4 * std::uint64_t{*cslw};

  const auto cb_rg_fc_lcb = u16_at(doc, pos);
  if (!cb_rg_fc_lcb || *cb_rg_fc_lcb <= CLX_INDEX) return std::nullopt;
  const auto fc_clx = u32_at(doc, pos + 2 + 8 * CLX_INDEX);
  const auto lcb_clx = u32_at(doc, pos + 2 + 8 * CLX_INDEX + 4);
  // ccpText is signed on disk; a negative count is a damaged FIB.
  if (!ccp_text || *ccp_text > 0x7FFFFFFF || !fc_clx || !lcb_clx) return std::nullopt;
  return Fib{(flags & FLAG_WHICH_TABLE) != 0, *ccp_text, *fc_clx, *lcb_clx, compressed_page};
}

// The PlcPcd: count + 1 ascending character positions, then count 8-byte piece descriptors.
struct PieceTable {
  std::string_view plc;
  std::size_t count;

  std::uint32_t cp(std::size_t i) const { return base::u32_at(plc, 4 * i); }
  std::uint32_t fc(std::size_t i) const {
    return base::u32_at(plc, 4 * (count + 1) + PCD_SIZE * i + 2);
  }
};

// Prc entries ahead of the piece table carry formatting that text does not need, so only their
// sizes are read.
std::optional<PieceTable> piece_table(std::string_view table, const Fib& fib) {
  if (!fits(table, fib.fc_clx, fib.lcb_clx)) return std::nullopt;
  const std::string_view clx = table.substr(fib.fc_clx, fib.lcb_clx);
  std::uint64_t pos = 0;
  while (pos < clx.size() && static_cast<unsigned char>(clx[pos]) == CLXT_PRC) {
    const auto cb_grpprl = u16_at(clx, pos + 1);
    if (!cb_grpprl || static_cast<std::int16_t>(*cb_grpprl) < 0) return std::nullopt;
    pos += 3 + std::uint64_t{*cb_grpprl};
  }
  if (pos >= clx.size() || static_cast<unsigned char>(clx[pos]) != CLXT_PCDT) return std::nullopt;
  const auto lcb = u32_at(clx, pos + 1);
  if (!lcb || !fits(clx, pos + 5, *lcb)) return std::nullopt;
  if (*lcb < 4 + 4 + PCD_SIZE || (*lcb - 4) % (4 + PCD_SIZE) != 0) return std::nullopt;
  const PieceTable pieces{clx.substr(static_cast<std::size_t>(pos + 5), *lcb),
                          (*lcb - 4) / (4 + PCD_SIZE)};
  for (std::size_t i = 0; i < pieces.count; ++i) {
    if (pieces.cp(i + 1) < pieces.cp(i)) return std::nullopt;
  }
  return pieces;
}

// Turns the document's characters into snippet text: field instructions go, field results stay,
// marks become spaces.
class TextBuilder {
 public:
  bool full() const { return code_points_ >= WORD_TEXT_LIMIT; }
  std::string take() { return std::move(out_); }

  void put(char32_t c) {
    switch (c) {
      case FIELD_BEGIN:
        if (depth_ < MAX_FIELD_DEPTH) separated_ &= ~(std::uint64_t{1} << depth_);
        ++depth_;
        return;
      case FIELD_SEPARATOR:
        if (depth_ > 0 && depth_ <= MAX_FIELD_DEPTH) separated_ |= std::uint64_t{1} << (depth_ - 1);
        return;
      case FIELD_END:
        if (depth_ > 0) --depth_;
        return;
    }
    if (in_instruction()) return;
    switch (c) {
      case 0x07:  // cell and row end
      case 0x09:
      case 0x0B:  // line break
      case 0x0C:  // page or section break
      case 0x0D:  // paragraph end
      case 0x20:
      case 0xA0:
        // One space for a run and none in front, so a document opening with empty paragraphs or
        // a table's empty cells cannot spend the character budget on blanks.
        if (!out_.empty() && out_.back() != ' ') append(' ');
        return;
      case NON_BREAKING_HYPHEN:
        append('-');
        return;
      case AUTO_NOTE_MARK:
        for (char digit : std::to_string(++notes_)) append(static_cast<char32_t>(digit));
        return;
    }
    // The rest below 0x20 are anchors of pictures, drawn objects, notes and comments, and the
    // optional hyphen, none of which is text.
    if (c >= 0x20) append(c);
  }

 private:
  // Text inside any open field that has not reached its separator is instruction text.
  bool in_instruction() const {
    if (depth_ > MAX_FIELD_DEPTH) return true;
    const std::uint64_t open =
        depth_ == MAX_FIELD_DEPTH ? ~std::uint64_t{0} : (std::uint64_t{1} << depth_) - 1;
    return (separated_ & open) != open;
  }

  void append(char32_t c) {
    unicode::append_utf8(out_, c);
    ++code_points_;
  }

  std::string out_;
  std::size_t code_points_ = 0;
  std::size_t depth_ = 0;
  std::uint64_t separated_ = 0;  // bit i: the field open at depth i has passed its separator
  int notes_ = 0;                // note marks shown so far
};

// Compressed pieces hold one byte per character in Windows-1252, or a double-byte writer's ANSI
// text; what does not decode is dropped, as a lone surrogate is from 16-bit pieces. The marks
// and field characters are below 0x80 and pass through either way.
void put_compressed(TextBuilder& text, std::string_view bytes, int code_page) {
  if (code_page == CP_WESTERN) {
    for (std::size_t i = 0; i < bytes.size() && !text.full(); ++i) {
      const char32_t c = cp1252_char(static_cast<unsigned char>(bytes[i]));
      if (c != unicode::REPLACEMENT) text.put(c);
    }
    return;
  }
  // At most two bytes make a character, so the piece is cut there before decoding.
  const std::string utf8 = decode_code_page(bytes.substr(0, 2 * WORD_TEXT_LIMIT), code_page);
  for (std::size_t pos = 0; pos < utf8.size() && !text.full();) {
    const unicode::Utf8Step step = unicode::utf8_step(utf8, pos);
    text.put(step.code_point);
    pos += step.length;
  }
}

void put_utf16(TextBuilder& text, std::string_view bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size() && !text.full(); i += 2) {
    char32_t c = base::u16_at(bytes, i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = base::u16_at(bytes, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0xD800 || c >= 0xE000) text.put(c);
  }
}

}  // namespace

std::optional<std::string_view> word_table_stream(std::string_view word_document) {
  const auto fib = read_fib(word_document);
  if (!fib) return std::nullopt;
  return fib->table_one ? "1Table" : "0Table";
}

bool word_encrypted(std::string_view word_document) {
  return word_document.size() >= FIB_BASE_SIZE && base::u16_at(word_document, 0) == MAGIC &&
         base::u16_at(word_document, 2) >= FIRST_NFIB_97 &&
         (base::u16_at(word_document, FIB_FLAGS) & (FLAG_ENCRYPTED | FLAG_OBFUSCATED)) != 0;
}

std::optional<std::string> word_text(std::string_view word_document,
                                     std::string_view table_stream) {
  const auto fib = read_fib(word_document);
  if (!fib) return std::nullopt;
  const auto pieces = piece_table(table_stream, *fib);
  if (!pieces) return std::nullopt;

  TextBuilder text;
  bool read_any = false;
  // The table is in character order; the pieces' bytes may lie anywhere in the stream.
  for (std::size_t i = 0; i < pieces->count && !text.full(); ++i) {
    const std::uint32_t cp_start = pieces->cp(i);
    if (cp_start >= fib->ccp_text) break;
    const std::uint32_t cp_end = std::min(pieces->cp(i + 1), fib->ccp_text);
    if (cp_end == cp_start) continue;
    const std::uint32_t fc = pieces->fc(i);
    const bool compressed = (fc & FC_COMPRESSED) != 0;
    const std::uint64_t start = compressed ? (fc & FC_MASK) / 2 : fc & FC_MASK;
    const std::uint64_t length = std::uint64_t{cp_end - cp_start} * (compressed ? 1 : 2);
    if (!fits(word_document, start, length)) {
      if (!read_any) return std::nullopt;
      break;
    }
    const std::string_view bytes = word_document.substr(start, length);
    if (compressed) {
      put_compressed(text, bytes, fib->compressed_page);
    } else {
      put_utf16(text, bytes);
    }
    read_any = true;
  }
  return text.take();
}

}  // namespace extract
