#include "extract/pdf_cmap.h"

#include <algorithm>
#include <queue>
#include <vector>

#include "base/unicode.h"
#include "extract/pdf_encodings.h"
#include "extract/pdf_objects.h"

namespace extract::pdf {

namespace {

// Codes of every length share one ordering of keys: length << 32 | value.
std::uint64_t key_of(CharCode code) { return std::uint64_t{code.length} << 32 | code.value; }

// A codespace section holds at most 100 ranges and real CMaps have a handful; every code of a
// shown string is tried against them, so a program listing thousands is cut here.
constexpr std::size_t kMaxCodespaceRanges = 256;
// Predefined CMap names are short; a longer one names nothing this reader knows.
constexpr std::size_t kMaxUsedName = 64;

struct CodespaceRange {
  std::uint8_t length = 0;
  std::uint8_t low[4] = {};
  std::uint8_t high[4] = {};

  bool contains(std::string_view bytes) const {
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[i]);
      if (byte < low[i] || byte > high[i]) return false;
    }
    return true;
  }
};

struct TextRange {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  // Either the code at offset k from `low` has texts[first_text + k] (bfchar, and bfrange with
  // an array of destinations), or it maps to `prefix` followed by the character `last` + k
  // (bfrange with one destination string).
  static constexpr std::uint32_t kNoList = UINT32_MAX;
  std::uint32_t first_text = kNoList;
  std::string prefix;
  char32_t last = 0;
};

struct CidRange {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint32_t cid = 0;  // of the code `low`
};

// A piece of the key space that one range decides.
struct Segment {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint32_t range = 0;
};

// Cuts overlapping ranges into disjoint segments in key order, each naming the range defined
// last among those that cover it, as a later mapping overwrites an earlier one in a viewer.
// Lookups then take one binary search, however the program nests its ranges.
template <typename Range>
std::vector<Segment> segments_of(const std::vector<Range>& ranges) {
  std::vector<std::uint32_t> by_low(ranges.size());
  for (std::uint32_t i = 0; i < by_low.size(); ++i) by_low[i] = i;
  std::stable_sort(by_low.begin(), by_low.end(), [&](std::uint32_t a, std::uint32_t b) {
    return ranges[a].low < ranges[b].low;
  });
  std::vector<std::uint64_t> bounds;
  bounds.reserve(ranges.size() * 2);
  for (const Range& range : ranges) {
    bounds.push_back(range.low);
    bounds.push_back(range.high + 1);  // keys stay below 5 << 32, so this never wraps
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  std::vector<Segment> segments;
  std::priority_queue<std::uint32_t> open;  // ranges begun, latest definition on top
  std::size_t next = 0;
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const std::uint64_t first = bounds[b];
    while (next < by_low.size() && ranges[by_low[next]].low <= first) open.push(by_low[next++]);
    while (!open.empty() && ranges[open.top()].high < first) open.pop();
    if (open.empty()) continue;
    const std::uint64_t last = bounds[b + 1] - 1;
    if (!segments.empty() && segments.back().range == open.top() &&
        segments.back().last + 1 == first) {
      segments.back().last = last;
    } else {
      segments.push_back({first, last, open.top()});
    }
  }
  return segments;
}

const Segment* find_segment(const std::vector<Segment>& segments, std::uint64_t key) {
  auto it = std::upper_bound(segments.begin(), segments.end(), key,
                             [](std::uint64_t k, const Segment& s) { return k < s.first; });
  if (it == segments.begin()) return nullptr;
  --it;
  return key <= it->last ? &*it : nullptr;
}

// The characters of a destination string in UTF-16BE, NUL included: a range may start at it.
// Surrogates that form no pair are skipped. A single byte is taken as the character of that
// value, as producers write <20> for a space.
std::u32string destination_chars(std::string_view bytes) {
  std::u32string chars;
  if (bytes.size() == 1) {
    chars.push_back(static_cast<unsigned char>(bytes[0]));
    return chars;
  }
  const std::string_view units = bytes.substr(0, 2 * std::min(bytes.size() / 2,
                                                              CMAP_MAX_DESTINATION));
  for (std::size_t pos = 0; pos < units.size();) {
    const Utf16Char step = utf16be_at(units, pos);
    if (step.valid) chars.push_back(step.code_point);
    pos += step.length;
  }
  return chars;
}

// UTF-8 of characters, less the NULs, which no text shows.
std::string text_of(std::u32string_view chars) {
  std::string text;
  for (const char32_t c : chars) {
    if (c != 0) unicode::append_utf8(text, c);
  }
  return text;
}

// A source code as written in the program: a string of 1 to 4 bytes.
std::optional<CharCode> code_of(const Object& object) {
  const std::string* bytes = object.string();
  if (!bytes || bytes->empty() || bytes->size() > 4) return std::nullopt;
  CharCode code;
  code.length = static_cast<std::uint8_t>(bytes->size());
  for (const char byte : *bytes) code.value = code.value << 8 | static_cast<unsigned char>(byte);
  return code;
}

}  // namespace

struct CMap::Tables {
  std::vector<CodespaceRange> codespace;
  std::uint8_t shortest = 2;  // length of the shortest codespace range
  bool has_length[5] = {};     // whether any codespace range has this length
  std::vector<TextRange> text_ranges;
  std::vector<std::string> texts;
  std::vector<Segment> text_segments;
  std::vector<CidRange> cid_ranges;
  std::vector<Segment> cid_segments;
  std::string used;  // the CMap that usecmap names

  std::optional<std::string> text_of_key(std::uint64_t key) const {
    const Segment* segment = find_segment(text_segments, key);
    if (!segment) return std::nullopt;
    const TextRange& range = text_ranges[segment->range];
    const std::uint64_t offset = key - range.low;
    if (range.first_text != TextRange::kNoList) {
      const std::string& text = texts[range.first_text + offset];
      return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }
    const char32_t c = range.last + static_cast<char32_t>(offset);
    if (offset > 0x10FFFF || !is_text_char(c)) return std::nullopt;
    std::string text = range.prefix;
    unicode::append_utf8(text, c);
    return text;
  }

  std::optional<std::uint32_t> cid_of_key(std::uint64_t key) const {
    const Segment* segment = find_segment(cid_segments, key);
    if (!segment) return std::nullopt;
    const CidRange& range = cid_ranges[segment->range];
    return range.cid + static_cast<std::uint32_t>(key - range.low);
  }
};

class CMapParser {
 public:
  explicit CMapParser(std::string_view program)
      : lexer_(program.substr(0, CMAP_MAX_BYTES)) {}

  void run(CMap::Tables& out) {
    Token token = lexer_.next();
    std::string last_name;
    while (token.kind != Token::Kind::end) {
      if (token.kind != Token::Kind::keyword) {
        const std::string* name = token.object.name();
        last_name = name ? *name : std::string();
        token = lexer_.next();
        continue;
      }
      const std::string_view word = token.keyword;
      if (word == "usecmap") {
        if (out.used.empty()) out.used = last_name.substr(0, kMaxUsedName);
        token = lexer_.next();
      } else if (word == "begincodespacerange") {
        token = read_entries(2, [&](Object* e) { add_codespace(out, e[0], e[1]); });
      } else if (word == "beginbfchar") {
        token = read_entries(2, [&](Object* e) { add_bfchar(out, e[0], e[1]); });
      } else if (word == "beginbfrange") {
        token = read_entries(3, [&](Object* e) { add_bfrange(out, e[0], e[1], e[2]); });
      } else if (word == "begincidchar") {
        token = read_entries(2, [&](Object* e) { add_cidchar(out, e[0], e[1]); });
      } else if (word == "begincidrange") {
        token = read_entries(3, [&](Object* e) { add_cidrange(out, e[0], e[1], e[2]); });
      } else {
        token = lexer_.next();
      }
    }
  }

 private:
  // Hands each group of `arity` objects to `take` until a keyword (normally the section's end)
  // or the end of the program, and returns that token. A keyword out of place ends the section
  // too, so that a missing end keyword costs only its own section.
  template <typename Take>
  Token read_entries(std::size_t arity, Take take) {
    Object entry[3];
    std::size_t count = 0;
    for (;;) {
      Token token = lexer_.next();
      if (token.kind != Token::Kind::object) return token;
      entry[count++] = std::move(token.object);
      if (count == arity) {
        take(entry);
        count = 0;
      }
    }
  }

  void add_codespace(CMap::Tables& out, const Object& low_object, const Object& high_object) {
    const std::string* low = low_object.string();
    const std::string* high = high_object.string();
    if (!low || !high || low->size() != high->size() || low->empty() || low->size() > 4) return;
    if (out.codespace.size() >= kMaxCodespaceRanges) return;
    CodespaceRange range;
    range.length = static_cast<std::uint8_t>(low->size());
    for (std::size_t i = 0; i < low->size(); ++i) {
      range.low[i] = static_cast<std::uint8_t>((*low)[i]);
      range.high[i] = static_cast<std::uint8_t>((*high)[i]);
    }
    out.shortest = out.codespace.empty() ? range.length : std::min(out.shortest, range.length);
    out.has_length[range.length] = true;
    out.codespace.push_back(range);
  }

  // The text of a bfchar destination: UTF-16BE, or a glyph name as some producers write.
  static std::string destination_text(const Object& destination) {
    if (const std::string* name = destination.name()) return glyph_text(*name);
    const std::string* bytes = destination.string();
    return bytes ? text_of(destination_chars(*bytes)) : std::string();
  }

  // The texts of consecutive codes from `low` on, as many as the budget of single mappings
  // still allows.
  void add_list(CMap::Tables& out, std::uint64_t low, std::vector<std::string> texts) {
    if (texts.size() > CMAP_MAX_CHARS - chars_) texts.resize(CMAP_MAX_CHARS - chars_);
    if (texts.empty()) return;
    chars_ += texts.size();
    TextRange range;
    range.low = low;
    range.high = low + texts.size() - 1;
    range.first_text = static_cast<std::uint32_t>(out.texts.size());
    for (std::string& text : texts) out.texts.push_back(std::move(text));
    out.text_ranges.push_back(std::move(range));
  }

  void add_bfchar(CMap::Tables& out, const Object& source, const Object& destination) {
    const std::optional<CharCode> code = code_of(source);
    if (!code) return;
    std::string text = destination_text(destination);
    // A destination without a character (often <0000>) says nothing, so the font's encoding
    // keeps its say over the code.
    if (text.empty()) return;
    std::vector<std::string> texts;
    texts.push_back(std::move(text));
    add_list(out, key_of(*code), std::move(texts));
  }

  void add_bfrange(CMap::Tables& out, const Object& low_object, const Object& high_object,
                   const Object& destination) {
    const std::optional<CharCode> low = code_of(low_object);
    const std::optional<CharCode> high = code_of(high_object);
    if (!low || !high || low->length != high->length || low->value > high->value) return;
    if (ranges_ >= CMAP_MAX_RANGES) return;
    if (const Array* list = destination.array()) {
      // Each element answers for one code; codes past the array's end stay unmapped. Elements
      // without a character hold empty text, which lookups report as no mapping.
      const std::uint64_t count = std::uint64_t{high->value} - low->value + 1;
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(
          {count, list->size(), CMAP_MAX_CHARS - chars_}));
      std::vector<std::string> texts;
      texts.reserve(size);
      for (std::size_t i = 0; i < size; ++i) texts.push_back(destination_text((*list)[i]));
      ++ranges_;
      add_list(out, key_of(*low), std::move(texts));
      return;
    }
    // One destination: the code at offset k maps to it with its last character advanced by k.
    // Producers write ranges that cross a byte boundary (<0000> <FFFF> <0000> for an identity
    // map), so the whole character advances, not only its last byte.
    const std::string* bytes = destination.string();
    if (!bytes) return;
    const std::u32string chars = destination_chars(*bytes);
    if (chars.empty()) return;
    TextRange range;
    range.low = key_of(*low);
    range.high = key_of(*high);
    range.prefix = text_of(std::u32string_view(chars).substr(0, chars.size() - 1));
    range.last = chars.back();
    ++ranges_;
    out.text_ranges.push_back(std::move(range));
  }

  void add_cidchar(CMap::Tables& out, const Object& source, const Object& cid) {
    if (chars_ >= CMAP_MAX_CHARS) return;
    if (add_cids(out, source, source, cid)) ++chars_;
  }

  void add_cidrange(CMap::Tables& out, const Object& low, const Object& high, const Object& cid) {
    if (ranges_ >= CMAP_MAX_RANGES) return;
    if (add_cids(out, low, high, cid)) ++ranges_;
  }

  static bool add_cids(CMap::Tables& out, const Object& low_object, const Object& high_object,
                       const Object& cid_object) {
    const std::optional<CharCode> low = code_of(low_object);
    const std::optional<CharCode> high = code_of(high_object);
    const std::optional<std::int64_t> cid = cid_object.integer();
    if (!low || !high || !cid || low->length != high->length || low->value > high->value) {
      return false;
    }
    if (*cid < 0 || static_cast<std::uint64_t>(*cid) + (high->value - low->value) > UINT32_MAX) {
      return false;
    }
    out.cid_ranges.push_back({key_of(*low), key_of(*high), static_cast<std::uint32_t>(*cid)});
    return true;
  }

  Lexer lexer_;
  std::size_t chars_ = 0;   // single mappings kept, of text and of CIDs
  std::size_t ranges_ = 0;  // ranges kept, of text and of CIDs
};

CodeSplit CMap::code_at(std::string_view bytes, std::size_t pos) const {
  const Tables& t = *tables_;
  const std::size_t left = bytes.size() - pos;
  auto take = [&](std::size_t length, bool valid) {
    CodeSplit split;
    split.valid = valid;
    split.code.length = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) {
      split.code.value = split.code.value << 8 | static_cast<unsigned char>(bytes[pos + i]);
    }
    return split;
  };
  if (t.codespace.empty()) return take(std::min<std::size_t>(2, left), left >= 2);
  for (std::size_t length = 1; length <= 4 && length <= left; ++length) {
    if (!t.has_length[length]) continue;
    const std::string_view code = bytes.substr(pos, length);
    for (const CodespaceRange& range : t.codespace) {
      if (range.length == length && range.contains(code)) return take(length, true);
    }
  }
  return take(std::min<std::size_t>(t.shortest, left), false);
}

std::optional<std::string> CMap::text(CharCode code) const {
  if (std::optional<std::string> text = tables_->text_of_key(key_of(code))) return text;
  for (std::uint8_t length = 1; length <= 4; ++length) {
    const bool fits = length == 4 || code.value >> (8 * length) == 0;
    if (length == code.length || !fits) continue;
    if (std::optional<std::string> text = tables_->text_of_key(key_of({code.value, length}))) {
      return text;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CMap::cid(CharCode code) const {
  return tables_->cid_of_key(key_of(code));
}

const std::string& CMap::used_cmap() const { return tables_->used; }

std::size_t CMap::footprint() const {
  const Tables& t = *tables_;
  // Strings longer than the small-string buffer hold their text apart.
  const auto text_bytes = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() : 0; };
  std::size_t bytes = sizeof(Tables) + t.codespace.capacity() * sizeof(CodespaceRange) +
                      t.text_ranges.capacity() * sizeof(TextRange) +
                      t.texts.capacity() * sizeof(std::string) +
                      (t.text_segments.capacity() + t.cid_segments.capacity()) * sizeof(Segment) +
                      t.cid_ranges.capacity() * sizeof(CidRange);
  for (const TextRange& range : t.text_ranges) bytes += text_bytes(range.prefix);
  for (const std::string& text : t.texts) bytes += text_bytes(text);
  return bytes;
}

CMap parse_cmap(std::string_view program) {
  auto tables = std::make_shared<CMap::Tables>();
  CMapParser(program).run(*tables);
  tables->text_segments = segments_of(tables->text_ranges);
  tables->cid_segments = segments_of(tables->cid_ranges);
  return CMap(std::move(tables));
}

}  // namespace extract::pdf
