#include "extract/pdf_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "base/gbk.h"
#include "base/unicode.h"
#include "extract/code_pages.h"
#include "extract/pdf_cmap.h"
#include "extract/pdf_encodings.h"

namespace extract::pdf {
namespace {

// Widths read from a composite font's /W array; real fonts list a few thousand.
constexpr std::size_t kMaxCidWidths = 100000;
// The advance of a CID that /W does not list, when /DW does not say.
constexpr double kDefaultCidWidth = 1000;
// Simple fonts without /Widths are mostly the standard fonts, whose metrics a viewer knows.
// Text needs only the gaps between words, so an average advance does, with the narrow space
// of the proportional faces and Courier's fixed pitch.
constexpr double kDefaultWidth = 500;
constexpr double kDefaultSpaceWidth = 250;
constexpr double kCourierWidth = 600;

Object entry(const Dict& dict, std::string_view key, const Resolver& file) {
  const Object* value = dict.get(key);
  return value ? file.resolve(*value) : Object{};
}

// The text of a name entry; empty when the entry is missing or no name.
std::string name_entry(const Dict& dict, std::string_view key, const Resolver& file) {
  const Object value = entry(dict, key, file);
  const std::string* name = value.name();
  return name ? *name : std::string();
}

double finite_or(std::optional<double> value, double fallback) {
  return value && std::isfinite(*value) ? *value : fallback;
}

// What a font's /ToUnicode says of its codes.
struct ToUnicode {
  std::optional<CMap> cmap;
  // /ToUnicode /Identity-H: the two-byte codes are the characters' UTF-16 units themselves.
  bool identity = false;

  std::optional<std::string> text(CharCode code) const {
    if (cmap) {
      if (std::optional<std::string> mapped = cmap->text(code)) return mapped;
      // Some producers write the map's ranges as cidrange, meaning code points by their number.
      if (const std::optional<std::uint32_t> number = cmap->cid(code);
          number && is_text_char(*number)) {
        std::string text;
        unicode::append_utf8(text, *number);
        return text;
      }
    }
    if (identity && code.length == 2 && is_text_char(code.value)) {
      std::string text;
      unicode::append_utf8(text, code.value);
      return text;
    }
    return std::nullopt;
  }

  std::size_t footprint() const { return cmap ? cmap->footprint() : 0; }
};

ToUnicode to_unicode_of(const Dict& font, const Resolver& file) {
  ToUnicode out;
  const Object* value = font.get("ToUnicode");
  if (!value) return out;
  const Object resolved = file.resolve(*value);
  if (const std::string* name = resolved.name()) {
    out.identity = *name == "Identity-H" || *name == "Identity-V" || *name == "Identity";
    return out;
  }
  if (!resolved.stream()) return out;
  // The reference itself goes to the file, which may need its number to decrypt the stream.
  if (const std::optional<std::string> data = file.stream_data(*value)) {
    out.cmap = parse_cmap(*data);
  }
  return out;
}

// ---- simple fonts: one byte per code ----

class SimpleFont final : public Font {
 public:
  SimpleFont(std::array<std::string, 256> text, std::array<double, 256> widths)
      : text_(std::move(text)), widths_(widths) {}

  std::optional<Glyph> next_glyph(std::string_view bytes, std::size_t& pos) const override {
    const auto code = static_cast<unsigned char>(bytes[pos++]);
    return Glyph{code, text_[code], widths_[code], code == ' '};
  }

  std::size_t footprint() const override {
    std::size_t bytes = sizeof(*this);
    for (const std::string& text : text_) bytes += text.capacity() > 15 ? text.capacity() : 0;
    return bytes;
  }

 private:
  std::array<std::string, 256> text_;
  std::array<double, 256> widths_;
};

GlyphNames simple_glyph_names(const Dict& font, std::string_view subtype, const Resolver& file) {
  // Type 1 fonts without an encoding use the one built into the font program, which is
  // StandardEncoding for Latin text fonts; TrueType fonts and fonts of no known type are read
  // as Windows text.
  const bool type1 = subtype == "Type1" || subtype == "MMType1" || subtype == "Type3";
  const Object encoding = entry(font, "Encoding", file);
  std::optional<BaseEncoding> base;
  if (const std::string* name = encoding.name()) base = base_encoding_named(*name);
  if (base) return base_glyph_names(*base);
  const Dict* dict = encoding.dict();
  if (!dict) return base_glyph_names(type1 ? BaseEncoding::standard : BaseEncoding::win_ansi);
  // Differences without a base encoding lie over the font's own encoding, which for a Latin
  // font is StandardEncoding.
  base = base_encoding_named(name_entry(*dict, "BaseEncoding", file));
  GlyphNames names = base_glyph_names(base.value_or(BaseEncoding::standard));
  const Object differences = entry(*dict, "Differences", file);
  if (const Array* list = differences.array()) apply_differences(*list, names);
  return names;
}

std::array<double, 256> simple_widths(const Dict& font, std::string_view subtype,
                                      const Resolver& file) {
  std::array<double, 256> widths;
  const Object list_object = entry(font, "Widths", file);
  const Array* list = list_object.array();
  if (!list) {
    const bool courier = name_entry(font, "BaseFont", file).find("Courier") != std::string::npos;
    widths.fill(courier ? kCourierWidth : kDefaultWidth);
    if (!courier) widths[' '] = kDefaultSpaceWidth;
    return widths;
  }
  // A Type 3 font's widths are in its own glyph space, which FontMatrix scales to text space;
  // other fonts use thousandths of text space already.
  double scale = 1;
  if (subtype == "Type3") {
    const Object matrix = entry(font, "FontMatrix", file);
    if (const Array* values = matrix.array(); values && !values->empty()) {
      const double x = finite_or(file.resolve((*values)[0]).number(), 0);
      if (x != 0 && std::isfinite(x * 1000)) scale = x * 1000;
    }
  }
  const Object descriptor = entry(font, "FontDescriptor", file);
  double missing = 0;
  if (const Dict* dict = descriptor.dict()) {
    missing = finite_or(entry(*dict, "MissingWidth", file).number(), 0) * scale;
  }
  widths.fill(std::isfinite(missing) ? missing : 0);
  // Clamped so that no arithmetic on it overflows; only codes 0 to 255 are looked at.
  const std::int64_t first =
      std::clamp<std::int64_t>(entry(font, "FirstChar", file).integer().value_or(0), -INT32_MAX,
                               static_cast<std::int64_t>(widths.size()));
  for (std::int64_t code = std::max<std::int64_t>(first, 0);
       code < static_cast<std::int64_t>(widths.size()); ++code) {
    const auto index = static_cast<std::uint64_t>(code - first);
    if (index >= list->size()) break;
    const std::optional<double> width = file.resolve((*list)[index]).number();
    if (width && std::isfinite(*width * scale)) {
      widths[static_cast<std::size_t>(code)] = *width * scale;
    }
  }
  return widths;
}

std::unique_ptr<Font> load_simple(const Dict& font, std::string_view subtype,
                                  const Resolver& file) {
  const GlyphNames names = simple_glyph_names(font, subtype, file);
  const ToUnicode to_unicode = to_unicode_of(font, file);
  std::array<std::string, 256> text;
  for (std::uint32_t code = 0; code < text.size(); ++code) {
    std::optional<std::string> mapped = to_unicode.text({code, 1});
    text[code] = mapped ? std::move(*mapped) : glyph_text(names[code]);
  }
  return std::make_unique<SimpleFont>(std::move(text), simple_widths(font, subtype, file));
}

// ---- composite fonts: codes of one to four bytes, CIDs, and CID widths ----

// The advances of a CIDFont, from /DW and /W.
class CidWidths {
 public:
  CidWidths() = default;
  CidWidths(const Dict& cid_font, const Resolver& file);

  std::size_t footprint() const { return ranges_.capacity() * sizeof(Range); }

  double of(std::optional<std::uint32_t> cid) const {
    if (!cid) return default_width_;
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), *cid,
                               [](std::uint32_t c, const Range& r) { return c < r.first; });
    if (it == ranges_.begin()) return default_width_;
    --it;
    return *cid <= it->last ? it->width : default_width_;
  }

 private:
  struct Range {
    std::uint32_t first;
    std::uint32_t last;
    double width;
  };
  void add(std::int64_t first, std::int64_t last, std::optional<double> width) {
    if (!width || !std::isfinite(*width) || first < 0 || last < first || last > UINT32_MAX) return;
    ranges_.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                       *width});
  }

  double default_width_ = kDefaultCidWidth;
  std::vector<Range> ranges_;  // sorted by first CID
};

// /W holds two forms in any mix: "c [w1 w2 ...]" gives CIDs c, c+1, ... their widths, and
// "c_first c_last w" gives a run of CIDs one width.
CidWidths::CidWidths(const Dict& cid_font, const Resolver& file) {
  default_width_ = finite_or(entry(cid_font, "DW", file).number(), kDefaultCidWidth);
  const Object list_object = entry(cid_font, "W", file);
  const Array* list = list_object.array();
  if (!list) return;
  std::size_t budget = kMaxCidWidths;
  for (std::size_t i = 0; i + 1 < list->size() && budget > 0;) {
    const std::optional<std::int64_t> first = file.resolve((*list)[i]).integer();
    if (!first) break;
    const Object next = file.resolve((*list)[i + 1]);
    if (const Array* each = next.array()) {
      for (std::size_t k = 0; k < each->size() && budget > 0; ++k, --budget) {
        const std::int64_t cid = *first + static_cast<std::int64_t>(k);
        add(cid, cid, file.resolve((*each)[k]).number());
      }
      i += 2;
    } else if (const std::optional<std::int64_t> last = next.integer();
               last && i + 2 < list->size()) {
      add(*first, *last, file.resolve((*list)[i + 2]).number());
      --budget;
      i += 3;
    } else {
      break;
    }
  }
  // Stable, so that of two runs starting at one CID the first written decides.
  std::stable_sort(ranges_.begin(), ranges_.end(),
                   [](const Range& a, const Range& b) { return a.first < b.first; });
}

// How a composite font's /Encoding turns bytes into codes, and codes into CIDs and text.
enum class CodeScheme {
  embedded,   // an embedded CMap: its codespace splits, its cidchar and cidrange give CIDs
  identity,   // Identity-H/-V: two-byte codes that are the CIDs
  two_bytes,  // a predefined CMap this reader does not carry: two-byte codes, CIDs unknown
  gbk,        // the GB CMaps: GBK bytes, as text through the GBK decoder
  utf16,      // the Unicode CMaps: UTF-16BE codes, which are their text
  legacy,     // the other national character sets: decoded through their Windows code page
};

// How the bytes of a national character set's predefined CMap form codes.
enum class LegacyBytes {
  row_cell,   // pairs of 21-7E, as JIS X 0208, KS X 1001 and GB 2312 number their characters
  euc,        // 00-80 alone, pairs of A1-FE; in EUC-JP 8E leads a half-width katakana
  shift_jis,  // 00-80 and A0-DF alone, pairs led by 81-9F or E0-FC
  lead_81,    // 00-80 alone, pairs led by 81-FE: Unified Hangul Code and Big Five
};

struct LegacyCMap {
  std::string_view name;  // without its -H or -V; empty for JIS X 0208's own H and V
  int code_page = 0;
  LegacyBytes bytes = LegacyBytes::row_cell;
  CidCollection collection = CidCollection::none;
};

// The Japanese, Korean and Chinese CMaps named by their character sets. Characters beyond what
// the Windows code page holds (HKSCS, vendor extensions) show as nothing, and the few that the
// 1978 edition of JIS X 0208 placed elsewhere read as the later editions place them.
constexpr LegacyCMap kLegacyCMaps[] = {
    {"", CP_SHIFT_JIS, LegacyBytes::row_cell, CidCollection::japan1},
    {"78", CP_SHIFT_JIS, LegacyBytes::row_cell, CidCollection::japan1},
    {"Add", CP_SHIFT_JIS, LegacyBytes::row_cell, CidCollection::japan1},
    {"Ext", CP_SHIFT_JIS, LegacyBytes::row_cell, CidCollection::japan1},
    {"NWP", CP_SHIFT_JIS, LegacyBytes::row_cell, CidCollection::japan1},
    {"EUC", CP_SHIFT_JIS, LegacyBytes::euc, CidCollection::japan1},
    {"78-EUC", CP_SHIFT_JIS, LegacyBytes::euc, CidCollection::japan1},
    {"78-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"78ms-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"83pv-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"90ms-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"90msp-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"90pv-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"Add-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"Ext-RKSJ", CP_SHIFT_JIS, LegacyBytes::shift_jis, CidCollection::japan1},
    {"KSC", CP_HANGUL, LegacyBytes::row_cell, CidCollection::korea1},
    {"KSC-EUC", CP_HANGUL, LegacyBytes::euc, CidCollection::korea1},
    {"KSCpc-EUC", CP_HANGUL, LegacyBytes::euc, CidCollection::korea1},
    {"KSCms-UHC", CP_HANGUL, LegacyBytes::lead_81, CidCollection::korea1},
    {"KSCms-UHC-HW", CP_HANGUL, LegacyBytes::lead_81, CidCollection::korea1},
    {"B5pc", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"ETen-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"ETenms-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"HKscs-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"HKdla-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"HKdlb-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"HKgccs-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"HKm314-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"HKm471-B5", CP_BIG5, LegacyBytes::lead_81, CidCollection::cns1},
    {"GB", CP_GBK, LegacyBytes::row_cell, CidCollection::gb1},
};

std::optional<LegacyCMap> legacy_cmap(std::string_view name) {
  std::string_view base;
  if (name == "H" || name == "V") {
    base = "";
  } else if (name.ends_with("-H") || name.ends_with("-V")) {
    base = name.substr(0, name.size() - 2);
  } else {
    return std::nullopt;
  }
  for (const LegacyCMap& cmap : kLegacyCMaps) {
    if (cmap.name == base) return cmap;
  }
  return std::nullopt;
}

struct PredefinedCMap {
  std::string_view name;
  CodeScheme scheme;
};

// The horizontal and vertical forms read alike: writing mode changes where glyphs go, not
// what they say.
constexpr PredefinedCMap kPredefinedCMaps[] = {
    {"Identity-H", CodeScheme::identity},    {"Identity-V", CodeScheme::identity},
    {"UniGB-UCS2-H", CodeScheme::utf16},     {"UniGB-UCS2-V", CodeScheme::utf16},
    {"UniGB-UTF16-H", CodeScheme::utf16},    {"UniGB-UTF16-V", CodeScheme::utf16},
    {"GBK-EUC-H", CodeScheme::gbk},          {"GBK-EUC-V", CodeScheme::gbk},
    {"GB-EUC-H", CodeScheme::gbk},           {"GB-EUC-V", CodeScheme::gbk},
    {"GBpc-EUC-H", CodeScheme::gbk},         {"GBpc-EUC-V", CodeScheme::gbk},
    {"GBKp-EUC-H", CodeScheme::gbk},         {"GBKp-EUC-V", CodeScheme::gbk},
    {"GBK2K-H", CodeScheme::gbk},            {"GBK2K-V", CodeScheme::gbk},
};

CodeScheme predefined_scheme(std::string_view name) {
  for (const PredefinedCMap& cmap : kPredefinedCMaps) {
    if (cmap.name == name) return cmap.scheme;
  }
  // The Unicode CMaps of the other collections (UniJIS-UCS2-H, UniCNS-UTF16-H, ...) say their
  // text just as well.
  const bool unicode_cmap = name.find("-UCS2-") != std::string_view::npos ||
                            name.find("-UTF16-") != std::string_view::npos;
  return name.starts_with("Uni") && unicode_cmap ? CodeScheme::utf16 : CodeScheme::two_bytes;
}

// One code read from a shown string, with what the font's encoding says of it.
struct Code {
  CodeSplit split;
  std::optional<std::uint32_t> cid;
  char32_t c = 0;  // the character the encoding gives the code; 0 when none
};

std::uint32_t big_endian(std::string_view bytes, std::size_t pos, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
  }
  return value;
}

CodeSplit split_of(std::string_view bytes, std::size_t pos, std::size_t length, bool valid) {
  return {{big_endian(bytes, pos, length), static_cast<std::uint8_t>(length)}, valid};
}

// Two-byte codes; a last odd byte forms none.
CodeSplit two_byte_code(std::string_view bytes, std::size_t pos) {
  const bool whole = pos + 2 <= bytes.size();
  return split_of(bytes, pos, whole ? 2 : 1, whole);
}

bool between(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The GB CMaps' codespace: single bytes 00-80 and pairs with a lead byte 81-FE and a trail
// byte 40-FE. Single bytes are ASCII, control bytes and 80 showing no character. GBK2K adds
// GB 18030's four-byte codes (lead, digit, lead, digit), which GBK cannot decode: they are
// taken whole so that their digits are not read as text.
Code gbk_code(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  const std::size_t left = bytes.size() - pos;
  Code code;
  const unsigned char lead = at(0);
  if (lead <= 0x80) {
    code.split = split_of(bytes, pos, 1, true);
    if (lead >= 0x20 && lead < 0x7F) code.c = lead;
  } else if (lead == 0xFF || left < 2) {
    code.split = split_of(bytes, pos, 1, false);
  } else if (between(at(1), 0x40, 0xFE)) {
    code.split = split_of(bytes, pos, 2, true);
    const unicode::GbkChar decoded = unicode::gbk_char_at(bytes, pos);
    if (decoded.length == 2) code.c = decoded.code_point;
  } else if (left >= 4 && between(at(1), 0x30, 0x39) && between(at(2), 0x81, 0xFE) &&
             between(at(3), 0x30, 0x39)) {
    code.split = split_of(bytes, pos, 4, true);
  } else {
    code.split = split_of(bytes, pos, 1, false);
  }
  return code;
}

// UTF-16BE codes: one unit, or a surrogate pair as one four-byte code.
Code utf16_code(std::string_view bytes, std::size_t pos) {
  Code code;
  code.split = two_byte_code(bytes, pos);
  if (!code.split.valid) return code;
  const Utf16Char step = utf16be_at(bytes, pos);
  code.split = split_of(bytes, pos, step.length, true);
  if (step.valid && is_text_char(step.code_point)) code.c = step.code_point;
  return code;
}

// A JIS X 0208 row and cell as the Shift-JIS pair that code page 932 decodes.
std::string shift_jis_of_jis(unsigned char row, unsigned char cell) {
  const bool odd = (row & 1) != 0;
  const auto lead = static_cast<char>((row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0));
  const auto trail = static_cast<char>(cell + (odd ? (cell < 0x60 ? 0x1F : 0x20) : 0x7E));
  return {lead, trail};
}

// The character that the code page gives `bytes`; 0 unless exactly one.
char32_t code_page_char(std::string_view bytes, int code_page) {
  const std::u32string text = unicode::to_u32(decode_code_page(bytes, code_page));
  return text.size() == 1 && is_text_char(text[0]) ? text[0] : 0;
}

Code legacy_code(std::string_view bytes, std::size_t pos, const LegacyCMap& cmap) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  const bool pair_left = pos + 2 <= bytes.size();
  const unsigned char lead = at(0);
  Code code;
  const auto single = [&](bool shows) {
    code.split = split_of(bytes, pos, 1, true);
    if (shows) code.c = code_page_char(bytes.substr(pos, 1), cmap.code_page);
  };
  const auto pair = [&](bool valid) {
    code.split = split_of(bytes, pos, pair_left ? 2 : 1, valid && pair_left);
  };
  // The pair as the code page writes it, empty when the bytes form no character.
  std::string encoded;
  switch (cmap.bytes) {
    case LegacyBytes::row_cell:
      pair(between(lead, 0x21, 0x7E) && pair_left && between(at(1), 0x21, 0x7E));
      if (!code.split.valid) break;
      encoded = cmap.code_page == CP_SHIFT_JIS
                    ? shift_jis_of_jis(lead, at(1))
                    : std::string{static_cast<char>(lead | 0x80), static_cast<char>(at(1) | 0x80)};
      break;
    case LegacyBytes::euc:
      if (lead <= 0x80) {
        single(lead >= 0x20 && lead < 0x7F);
      } else if (lead == 0x8E && cmap.code_page == CP_SHIFT_JIS) {
        pair(pair_left && between(at(1), 0xA1, 0xDF));
        if (code.split.valid) encoded = std::string(1, static_cast<char>(at(1)));
      } else {
        pair(between(lead, 0xA1, 0xFE) && pair_left && between(at(1), 0xA1, 0xFE));
        if (!code.split.valid) break;
        encoded = cmap.code_page == CP_SHIFT_JIS ? shift_jis_of_jis(lead & 0x7F, at(1) & 0x7F)
                                                 : std::string(bytes.substr(pos, 2));
      }
      break;
    case LegacyBytes::shift_jis:
      if (lead <= 0x80 || between(lead, 0xA0, 0xDF)) {
        single(lead >= 0x20 && lead != 0x7F && lead != 0x80 && lead != 0xA0);
      } else {
        pair(between(lead, 0x81, 0x9F) || between(lead, 0xE0, 0xFC));
        if (code.split.valid) encoded = std::string(bytes.substr(pos, 2));
      }
      break;
    case LegacyBytes::lead_81:
      if (lead <= 0x80) {
        single(lead >= 0x20 && lead < 0x7F);
      } else {
        pair(lead != 0xFF);
        if (code.split.valid) encoded = std::string(bytes.substr(pos, 2));
      }
      break;
  }
  if (!encoded.empty()) code.c = code_page_char(encoded, cmap.code_page);
  return code;
}

class CompositeFont final : public Font {
 public:
  struct Setup {
    // A font without a usable encoding is most likely Identity-H, which nearly every producer
    // of embedded CID fonts writes.
    CodeScheme scheme = CodeScheme::identity;
    std::optional<CMap> encoding;    // for CodeScheme::embedded
    ToUnicode to_unicode;
    // For CodeScheme::legacy: how the bytes are laid out, and the code page that decodes them.
    LegacyCMap legacy;
    // The Adobe collection of the CIDs, so that they tell their characters.
    CidCollection collection = CidCollection::none;
    CidWidths widths;
    bool vertical = false;
  };

  explicit CompositeFont(Setup setup) : setup_(std::move(setup)) {}

  std::optional<Glyph> next_glyph(std::string_view bytes, std::size_t& pos) const override {
    {
      const Code code = read(bytes, pos);
      pos += code.split.code.length;
      if (!code.split.valid) return std::nullopt;
      Glyph glyph;
      glyph.code = code.split.code.value;
      glyph.width = setup_.widths.of(code.cid);
      // CID 0 is the missing glyph, which shows no character whatever a ToUnicode map
      // claims: broken fonts map it to a real one and repeat it wherever a glyph is missing.
      if (code.cid == 0u) return glyph;
      if (std::optional<std::string> mapped = setup_.to_unicode.text(code.split.code)) {
        glyph.text = std::move(*mapped);
      } else if (code.c != 0) {
        unicode::append_utf8(glyph.text, code.c);
      }
      glyph.word_space = code.split.code == CharCode{' ', 1};
      return glyph;
    }
  }

  bool vertical() const override { return setup_.vertical; }

  std::size_t footprint() const override {
    return sizeof(*this) + setup_.widths.footprint() +
           (setup_.encoding ? setup_.encoding->footprint() : 0) + setup_.to_unicode.footprint();
  }

 private:
  Code read(std::string_view bytes, std::size_t pos) const {
    Code code;
    switch (setup_.scheme) {
      case CodeScheme::embedded:
        code.split = setup_.encoding->code_at(bytes, pos);
        if (code.split.valid) code.cid = setup_.encoding->cid(code.split.code);
        break;
      case CodeScheme::identity:
        code.split = two_byte_code(bytes, pos);
        code.cid = code.split.code.value;
        break;
      case CodeScheme::two_bytes:
        code.split = two_byte_code(bytes, pos);
        break;
      case CodeScheme::gbk:
        code = gbk_code(bytes, pos);
        break;
      case CodeScheme::utf16:
        code = utf16_code(bytes, pos);
        break;
      case CodeScheme::legacy:
        code = legacy_code(bytes, pos, setup_.legacy);
        break;
    }
    const bool by_char = setup_.scheme == CodeScheme::gbk || setup_.scheme == CodeScheme::utf16 ||
                         setup_.scheme == CodeScheme::legacy;
    const bool known = setup_.collection != CidCollection::none;
    if (by_char && known && code.c != 0) {
      // These CMaps map characters to the collection's CIDs, and /W lists widths by CID: the
      // lowest CID of the character is the one the CMaps choose (proportional forms for ASCII).
      code.cid = adobe_cid_of(setup_.collection, code.c);
    } else if (!by_char && known && code.cid) {
      code.c = adobe_cid_char(setup_.collection, *code.cid);
    }
    return code;
  }

  Setup setup_;
};

// The Adobe collection that a CIDFont's /CIDSystemInfo names.
CidCollection collection_of(const Dict& cid_font, const Resolver& file) {
  const Object info = entry(cid_font, "CIDSystemInfo", file);
  const Dict* dict = info.dict();
  if (!dict) return CidCollection::none;
  const Object registry = entry(*dict, "Registry", file);
  const Object ordering = entry(*dict, "Ordering", file);
  if (!registry.string() || *registry.string() != "Adobe" || !ordering.string()) {
    return CidCollection::none;
  }
  return cid_collection(*ordering.string());
}

// The collection that a predefined CMap's CIDs belong to, whatever the descendant claims.
CidCollection collection_of_cmap(std::string_view name, CodeScheme scheme) {
  if (scheme == CodeScheme::gbk || name.starts_with("UniGB-")) return CidCollection::gb1;
  if (name.starts_with("UniCNS-")) return CidCollection::cns1;
  if (name.starts_with("UniJIS-")) return CidCollection::japan1;
  if (name.starts_with("UniKS-")) return CidCollection::korea1;
  return CidCollection::none;
}

// The collection whose Unicode CMap (Adobe-Korea1-UCS2, Adobe-Japan1-UTF16) a ToUnicode map
// builds on: the codes it leaves to that CMap are that collection's CIDs.
CidCollection collection_of_unicode_cmap(std::string_view name) {
  constexpr std::string_view prefix = "Adobe-";
  if (!name.starts_with(prefix)) return CidCollection::none;
  name.remove_prefix(prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return CidCollection::none;
  const std::string_view form = name.substr(dash + 1);
  if (form != "UCS2" && form != "UTF16" && form != "UTF32") return CidCollection::none;
  return cid_collection(name.substr(0, dash));
}

std::unique_ptr<Font> load_composite(const Dict& font, const Resolver& file) {
  CompositeFont::Setup setup;
  // Only the first descendant counts, and it is read here as a dictionary, never loaded as a
  // font of its own: a descendant naming the parent again leads nowhere.
  const Object descendants = entry(font, "DescendantFonts", file);
  Object cid_font;
  if (const Array* list = descendants.array(); list && !list->empty()) {
    cid_font = file.resolve(list->front());
  }
  const Dict* cid_dict = cid_font.dict();
  if (cid_dict) setup.widths = CidWidths(*cid_dict, file);

  const Object* encoding = font.get("Encoding");
  const Object encoding_object = encoding ? file.resolve(*encoding) : Object{};
  if (const std::string* name = encoding_object.name()) {
    setup.scheme = predefined_scheme(*name);
    setup.collection = collection_of_cmap(*name, setup.scheme);
    if (const std::optional<LegacyCMap> legacy = legacy_cmap(*name);
        legacy && setup.scheme == CodeScheme::two_bytes) {
      setup.scheme = CodeScheme::legacy;
      setup.legacy = *legacy;
      setup.collection = legacy->collection;
    }
    setup.vertical = name->ends_with("-V") || *name == "V";
  } else if (encoding_object.stream()) {
    if (std::optional<std::string> data = file.stream_data(*encoding)) {
      setup.scheme = CodeScheme::embedded;
      setup.encoding = parse_cmap(*data);
      setup.vertical = data->find("/WMode 1") != std::string::npos;
    }
  }
  if (setup.scheme == CodeScheme::identity || setup.scheme == CodeScheme::embedded) {
    if (cid_dict) setup.collection = collection_of(*cid_dict, file);
  }
  setup.to_unicode = to_unicode_of(font, file);
  const bool by_cid = setup.scheme == CodeScheme::identity || setup.scheme == CodeScheme::embedded;
  if (by_cid && setup.collection == CidCollection::none && setup.to_unicode.cmap) {
    setup.collection = collection_of_unicode_cmap(setup.to_unicode.cmap->used_cmap());
  }
  return std::make_unique<CompositeFont>(std::move(setup));
}

}  // namespace

std::vector<Glyph> Font::glyphs(std::string_view bytes) const {
  std::vector<Glyph> out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (std::optional<Glyph> glyph = next_glyph(bytes, pos)) out.push_back(std::move(*glyph));
  }
  return out;
}

std::unique_ptr<Font> load_font(const Dict& font, const Resolver& file) {
  const std::string subtype = name_entry(font, "Subtype", file);
  if (subtype == "Type0") return load_composite(font, file);
  return load_simple(font, subtype, file);
}

}  // namespace extract::pdf
