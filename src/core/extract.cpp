#include "core/extract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/gbk.h"
#include "core/legacy_text.h"
#include "core/state.h"
#include "core/unicode.h"
#include "core/zip_reader.h"
#include "extract/legacy_office.h"
#include "extract/rtf.h"
#include "platform/platform.h"

namespace core {
namespace {

// Six snippets' worth of plain text: enough to survive markup removal and collapsing.
constexpr std::size_t PLAIN_CHARS = 6 * SNIPPET_LEN;
// No character of the three plain-text encodings takes more than 4 bytes (a CR LF pair in
// UTF-16 included), and a UTF-16 byte-order mark adds 2; so this prefix always holds
// PLAIN_CHARS characters unless the file ends first.
constexpr std::size_t PLAIN_PREFIX_BYTES = 4 * PLAIN_CHARS + 2;

// Uncompressed bytes read from each Office Open XML part: the start of a document is what a
// snippet shows, and these bound the work whatever the archive claims.
constexpr std::size_t WORD_BODY_BYTES = 400000;
constexpr std::size_t SLIDE_BYTES = 80000;
constexpr std::size_t MAX_SLIDES = 10;
constexpr std::size_t SLIDE_TEXT_ENOUGH = 3 * SNIPPET_LEN;  // stop reading slides past this
constexpr std::size_t SHARED_STRINGS_BYTES = 150000;
// Characters a structure-aware reader collects before it stops: room for what the snippet
// rules drop, as SLIDE_TEXT_ENOUGH gives for slides.
constexpr std::size_t STRUCTURED_TEXT_ENOUGH = 3 * SNIPPET_LEN;

enum class Method { none, plain, html, word, slides, sheet, legacy_office, pdf, rtf };

struct ExtMethod {
  std::string_view ext;
  Method method;
};

// Sorted by extension for binary search.
constexpr std::array<ExtMethod, 16> TEXT_EXTS = {{
    {".csv", Method::plain},
    {".doc", Method::legacy_office},
    {".docx", Method::word},
    {".dps", Method::legacy_office},
    {".et", Method::legacy_office},
    {".htm", Method::html},
    {".html", Method::html},
    {".md", Method::plain},
    {".pdf", Method::pdf},
    {".ppt", Method::legacy_office},
    {".pptx", Method::slides},
    {".rtf", Method::rtf},
    {".txt", Method::plain},
    {".wps", Method::legacy_office},
    {".xls", Method::legacy_office},
    {".xlsx", Method::sheet},
}};

Method method_for(std::string_view ext) {
  const auto it = std::lower_bound(
      TEXT_EXTS.begin(), TEXT_EXTS.end(), ext,
      [](const ExtMethod& entry, std::string_view key) { return entry.ext < key; });
  return it != TEXT_EXTS.end() && it->ext == ext ? it->method : Method::none;
}

// ---- decoding ----

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; 0 for a decoding error
};

// One strictly valid UTF-8 sequence; a cut-off or malformed one is a decoding error.
Decoded utf8_char_at(std::string_view bytes, std::size_t pos) {
  const unicode::Utf8Step step = unicode::utf8_step(bytes, pos);
  return step.valid ? Decoded{step.code_point, step.length} : Decoded{};
}

// One UTF-16 character: a unit outside the surrogates, or a high surrogate followed by a low one.
Decoded utf16_char_at(std::string_view bytes, std::size_t pos, bool big_endian) {
  auto unit_at = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  if (bytes.size() - pos < 2) return {};
  const char32_t unit = unit_at(pos);
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 2};
  if (unit > 0xDBFF || bytes.size() - pos < 4) return {};
  const char32_t low = unit_at(pos + 2);
  if (low < 0xDC00 || low > 0xDFFF) return {};
  return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4};
}

// UTF-8 text with every invalid sequence dropped (a character cut at a read limit included).
std::string utf8_dropping_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded step = utf8_char_at(bytes, pos);
    if (step.length == 0) {
      ++pos;  // the bytes after a bad lead byte are continuation bytes, dropped one by one
      continue;
    }
    out.append(bytes.substr(pos, step.length));
    pos += step.length;
  }
  return out;
}

enum class Encoding { utf8, gbk, utf16 };
constexpr Encoding ENCODINGS[] = {Encoding::utf8, Encoding::gbk, Encoding::utf16};  // as tried
// The longest character of the three, so the longest that the end of a read can cut.
constexpr std::size_t MAX_CHAR_BYTES = 4;

struct Chars {
  std::string text;
  bool clean = true;    // false when a character did not decode: `text` holds those before it
  std::size_t end = 0;  // where reading stopped
};

// The first `max_chars` characters of `bytes` as text, the way a text-mode read decodes them:
// CR LF and a lone CR each become one LF, a UTF-8 byte-order mark is read as U+FEFF, a UTF-16
// one only chooses the byte order (little-endian without one). Reading stops at a character
// that does not decode, a sequence cut off by the end of `bytes` included.
Chars read_chars(std::string_view bytes, Encoding encoding, std::size_t max_chars) {
  std::size_t pos = 0;
  bool big_endian = false;
  if (encoding == Encoding::utf16 && bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFF && second == 0xFE) {
      pos = 2;
    } else if (first == 0xFE && second == 0xFF) {
      pos = 2;
      big_endian = true;
    }
  }
  auto char_at = [&](std::size_t at) -> Decoded {
    switch (encoding) {
      case Encoding::utf8:
        return utf8_char_at(bytes, at);
      case Encoding::gbk: {
        const unicode::GbkChar step = unicode::gbk_char_at(bytes, at);
        return {step.code_point, step.length};
      }
      case Encoding::utf16:
        return utf16_char_at(bytes, at, big_endian);
    }
    return {};
  };
  Chars chars;
  for (std::size_t count = 0; count < max_chars && pos < bytes.size(); ++count) {
    const Decoded step = char_at(pos);
    if (step.length == 0) {
      chars.clean = false;
      break;
    }
    pos += step.length;
    if (step.code_point == '\r') {
      if (pos < bytes.size()) {
        const Decoded next = char_at(pos);
        if (next.length != 0 && next.code_point == '\n') pos += next.length;
      }
      chars.text.push_back('\n');
      continue;
    }
    unicode::append_utf8(chars.text, step.code_point);
  }
  chars.end = pos;
  return chars;
}

// The first of UTF-8, GBK and UTF-16 under which the first PLAIN_CHARS characters decode.
// `prefix` holds that many unless the file ends first, so the choice never depends on where a
// read stopped.
std::optional<Encoding> text_encoding(std::string_view prefix) {
  for (Encoding encoding : ENCODINGS) {
    if (read_chars(prefix, encoding, PLAIN_CHARS).clean) return encoding;
  }
  return std::nullopt;
}

// A byte-order mark is no text of the document, and it would show in the snippet and keep a
// search from matching its first word. It comes as U+FEFF from a UTF-8 mark, from a UTF-16
// mark written twice, and from pages pieced together out of files that each carry one, where
// it follows the markup of the head. So the leading run of marks and white space goes (the
// white space would be trimmed anyway); a U+FEFF inside the text stays, as text.
std::string_view without_leading_marks(std::string_view text) {
  constexpr char32_t BYTE_ORDER_MARK = 0xFEFF;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded step = utf8_char_at(text, pos);
    if (step.length == 0) break;
    if (step.code_point != BYTE_ORDER_MARK && !unicode::is_space(step.code_point)) break;
    pos += step.length;
  }
  return text.substr(pos);
}

// ---- markup ----

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view lower_marker) {
  if (text.size() - pos < lower_marker.size()) return false;
  for (std::size_t i = 0; i < lower_marker.size(); ++i) {
    if (ascii_lower(text[pos + i]) != lower_marker[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view lower_marker) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    if (starts_with_ci(text, pos, lower_marker)) return pos;
  }
  return std::string_view::npos;
}

// The next occurrence of `marker` at or after a position that only ever moves forward. Reusing
// the last answer while it is still ahead keeps every scan below linear, even on input made of
// openers that never close.
struct ForwardFinder {
  std::string_view text;
  std::string_view marker;
  bool ignore_case = false;
  std::size_t found = 0;
  bool searched = false;

  std::size_t next_at_or_after(std::size_t from) {
    if (!searched || (found != std::string_view::npos && found < from)) {
      found = ignore_case ? find_ci(text, from, marker) : text.find(marker, from);
      searched = true;
    }
    return found;
  }
};

// Every stretch from "<script" to the nearest following "</script>", or from "<style" to the
// nearest following "</style>", becomes one space. An opener whose closer is missing takes the
// rest of the text with it: style sheets and code are never snippet text, and a page's head
// often holds more of them than one read brings in.
std::string remove_scripts_and_styles(std::string_view text) {
  constexpr std::string_view SCRIPT_OPEN = "<script", SCRIPT_CLOSE = "</script>";
  constexpr std::string_view STYLE_OPEN = "<style", STYLE_CLOSE = "</style>";
  ForwardFinder script_close{text, SCRIPT_CLOSE, /*ignore_case=*/true};
  ForwardFinder style_close{text, STYLE_CLOSE, /*ignore_case=*/true};
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '<') {
      std::size_t close = std::string_view::npos;
      std::size_t close_len = 0;
      if (starts_with_ci(text, pos, SCRIPT_OPEN)) {
        close = script_close.next_at_or_after(pos + SCRIPT_OPEN.size());
        close_len = SCRIPT_CLOSE.size();
      } else if (starts_with_ci(text, pos, STYLE_OPEN)) {
        close = style_close.next_at_or_after(pos + STYLE_OPEN.size());
        close_len = STYLE_CLOSE.size();
      }
      if (close_len != 0) {
        out.push_back(' ');
        if (close == std::string_view::npos) break;
        pos = close + close_len;
        continue;
      }
    }
    out.push_back(text[pos++]);
  }
  return out;
}

// What a "<" without a later ">" means: in a whole text it is text (a tag cut off by a read
// limit stays); in a text that is only a prefix of what there is to read, the ">" may come
// later, so the text is known only up to that "<".
enum class OpenTag { text, end_of_known_text };

// Every tag, "<" then one or more characters other than ">" then ">", becomes `replacement`.
std::string replace_tags(std::string_view text, std::string_view replacement,
                         OpenTag open_tag = OpenTag::text) {
  ForwardFinder tag_end{text, ">"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '<') {
      const std::size_t end = tag_end.next_at_or_after(pos + 1);
      if (end == std::string_view::npos && open_tag == OpenTag::end_of_known_text) break;
      if (end != std::string_view::npos && end > pos + 1) {
        out.append(replacement);
        pos = end + 1;
        continue;
      }
    }
    out.push_back(text[pos++]);
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

// The texts of the shared-string elements: "<t", anything but ">", ">", then a run without
// "<" that must be followed by "</t>". Rich-text runs and phonetic readings each give a text.
std::vector<std::string_view> shared_string_texts(std::string_view xml) {
  constexpr std::string_view OPEN = "<t", CLOSE = "</t>";
  ForwardFinder open_end{xml, ">"};
  ForwardFinder text_end{xml, "<"};
  std::vector<std::string_view> texts;
  for (std::size_t pos = xml.find(OPEN); pos != std::string_view::npos;) {
    const std::size_t gt = open_end.next_at_or_after(pos + OPEN.size());
    if (gt == std::string_view::npos) break;
    const std::size_t lt = text_end.next_at_or_after(gt + 1);
    if (lt == std::string_view::npos) break;
    if (xml.compare(lt, CLOSE.size(), CLOSE) == 0) {
      texts.push_back(xml.substr(gt + 1, lt - gt - 1));
      pos = xml.find(OPEN, lt + CLOSE.size());
    } else {
      pos = xml.find(OPEN, pos + 1);
    }
  }
  return texts;
}

template <typename Strings>
std::string join_with_space(const Strings& parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out.push_back(' ');
    out.append(part);
    first = false;
  }
  return out;
}

// ---- methods ----

// Reads the first `limit` bytes of a document; nothing when it cannot.
using PrefixReader = std::function<std::optional<std::string>(std::uint64_t limit)>;

enum class Extent { prefix, whole };

// The text of what has been read of a page. Its encoding is the first of the three under
// which all of it decodes, not only the first PLAIN_CHARS characters: a page saved as GBK on
// Chinese Windows often opens with kilobytes of ASCII markup that pass as UTF-8, and its first
// Chinese word comes later. A character that the end of a prefix may have cut is no error. When
// no encoding reads it all, `fallback`, the choice of the first PLAIN_CHARS characters, reads
// it up to the first character that does not decode.
std::string page_chars(std::string_view bytes, Extent extent, Encoding fallback) {
  for (Encoding encoding : ENCODINGS) {
    Chars chars = read_chars(bytes, encoding, SIZE_MAX);
    const bool maybe_cut = extent == Extent::prefix && chars.end + MAX_CHAR_BYTES > bytes.size();
    if (chars.clean || maybe_cut) return std::move(chars.text);
  }
  return read_chars(bytes, fallback, SIZE_MAX).text;
}

// The text of a page as the snippet sees it: no code, no style, no tags. For a prefix, only
// what no later byte can change: it stops at an opener whose closer is not yet read and at a
// "<" whose ">" is not.
std::string page_text(std::string_view text, Extent extent) {
  return replace_tags(remove_scripts_and_styles(text), /*replacement=*/" ",
                      extent == Extent::whole ? OpenTag::text : OpenTag::end_of_known_text);
}

// A page's snippet comes from its text as far as it takes to fill one, since its head may hold
// style sheets and code of any length before the first word of the body. It is read in
// growing prefixes, starting with the one that plain text reads, until what a prefix settles
// fills a snippet or the page has been read whole. Each prefix is four times the last and
// every pass over one is linear, so all the reading and scanning together stay within a small
// multiple of the last prefix, which is at most the file: the bound is MAX_TEXT_FILE, the one
// the scan sets for every document, since a saved page may carry inline scripts and images of
// hundreds of kilobytes ahead of its body.
std::string page_snippet(std::string bytes, Encoding fallback, std::uint64_t size,
                         const PrefixReader& read_prefix) {
  constexpr std::uint64_t GROWTH = 4;
  for (std::uint64_t limit = PLAIN_PREFIX_BYTES;; limit *= GROWTH) {
    const Extent extent =
        bytes.size() < limit || bytes.size() >= size ? Extent::whole : Extent::prefix;
    const std::string text = page_text(page_chars(bytes, extent, fallback), extent);
    std::string snippet = finish_snippet(without_leading_marks(text));
    if (extent == Extent::whole || unicode::code_point_count(snippet) == SNIPPET_LEN) {
      return snippet;
    }
    std::optional<std::string> more = read_prefix(limit * GROWTH);
    if (!more) return {};
    bytes = std::move(*more);
  }
}

// Plain text and web pages: the first PLAIN_CHARS characters choose the encoding and make the
// snippet of plain text; a page reads on.
std::string text_snippet(std::uint64_t size, const PrefixReader& read_prefix, Method method) {
  if (size > MAX_TEXT_FILE) return {};
  std::optional<std::string> bytes = read_prefix(PLAIN_PREFIX_BYTES);
  if (!bytes) return {};
  const std::optional<Encoding> encoding = text_encoding(*bytes);
  if (!encoding) return {};
  if (method == Method::html) return page_snippet(std::move(*bytes), *encoding, size, read_prefix);
  return finish_snippet(without_leading_marks(read_chars(*bytes, *encoding, PLAIN_CHARS).text));
}

std::optional<std::string> member_text(const zip::Archive& archive, std::string_view name,
                                       std::size_t limit) {
  const zip::Member* member = zip::find_member(archive, name);
  if (!member) return std::nullopt;
  std::optional<std::string> data = zip::read_prefix(archive, *member, limit);
  if (!data) return std::nullopt;
  return utf8_dropping_invalid(*data);
}

std::string word_snippet(const zip::Archive& archive) {
  const std::optional<std::string> body = member_text(archive, "word/document.xml",
                                                      WORD_BODY_BYTES);
  if (!body) return {};
  // Runs of one paragraph join without a gap; paragraphs end up one space apart.
  return finish_snippet(replace_tags(replace_all(*body, "</w:p>", "\n"), ""));
}

std::string slides_snippet(const zip::Archive& archive) {
  constexpr std::string_view PREFIX = "ppt/slides/slide", SUFFIX = ".xml";
  std::vector<std::string_view> names;
  for (const zip::Member& member : archive.members) {
    const std::string_view name = member.name;
    if (name.size() >= PREFIX.size() + SUFFIX.size() && name.substr(0, PREFIX.size()) == PREFIX &&
        name.substr(name.size() - SUFFIX.size()) == SUFFIX)
      names.push_back(name);
  }
  // Plain character order, as a listing sorts: slide10 and slide11 come before slide2.
  std::sort(names.begin(), names.end());
  if (names.size() > MAX_SLIDES) names.resize(MAX_SLIDES);
  std::vector<std::string> texts;
  std::size_t total = 0;
  for (std::string_view name : names) {
    const std::optional<std::string> xml = member_text(archive, name, SLIDE_BYTES);
    if (!xml) return {};
    texts.push_back(replace_tags(*xml, " "));
    total += unicode::code_point_count(texts.back());
    if (total > SLIDE_TEXT_ENOUGH) break;
  }
  return finish_snippet(join_with_space(texts));
}

std::string sheet_snippet(const zip::Archive& archive) {
  const std::optional<std::string> xml = member_text(archive, "xl/sharedStrings.xml",
                                                     SHARED_STRINGS_BYTES);
  if (!xml) return {};
  return finish_snippet(join_with_space(shared_string_texts(*xml)));
}

std::string archive_snippet(std::string_view bytes, Method method) {
  if (bytes.size() > MAX_TEXT_FILE) return {};
  const std::optional<zip::Archive> archive = zip::open_archive(bytes);
  if (!archive) return {};
  switch (method) {
    case Method::word:
      return word_snippet(*archive);
    case Method::slides:
      return slides_snippet(*archive);
    case Method::sheet:
      return sheet_snippet(*archive);
    default:
      return {};
  }
}

std::string runs_snippet(const std::vector<std::string>& runs) {
  return finish_snippet(join_with_space(runs));
}

// The formats' own readers come first; the structure-blind recovery only reads what they cannot
// parse (damaged or encrypted files, or files that are not what their name says). A document
// they parse but find no text in gets its virtual summary, not the recovery's noise.
std::string legacy_office_snippet(std::string_view bytes) {
  if (std::optional<std::string> text =
          extract::legacy_office_text(bytes, STRUCTURED_TEXT_ENOUGH)) {
    return finish_snippet(*text);
  }
  return runs_snippet(_ole_text_from_bytes(bytes));
}

std::string rtf_snippet(std::string_view bytes) {
  if (std::optional<std::string> text = extract::rtf_text(bytes)) return finish_snippet(*text);
  return runs_snippet(_rtf_text_from_bytes(bytes));
}

std::string snippet_of_file(const std::string& path, Method method) {
  switch (method) {
    case Method::none:
      return {};
    case Method::plain:
    case Method::html: {
      const std::optional<platform::FileStatus> status = platform::file_status(path);
      if (!status) return {};
      auto read_prefix = [&](std::uint64_t limit) { return platform::read_file(path, limit); };
      return text_snippet(status->size, read_prefix, method);
    }
    case Method::word:
    case Method::slides:
    case Method::sheet: {
      // An archive is read whole: its directory sits at the end. One byte past the limit is
      // enough to tell an archive that is too large, which the scan never passes here anyway.
      const std::optional<std::string> bytes = platform::read_file(path, MAX_TEXT_FILE + 1);
      return bytes ? archive_snippet(*bytes, method) : std::string();
    }
    case Method::legacy_office:
    case Method::rtf: {
      const std::optional<std::string> bytes = platform::read_file(path, MAX_TEXT_FILE);
      if (!bytes) return {};
      return method == Method::rtf ? rtf_snippet(*bytes) : legacy_office_snippet(*bytes);
    }
    case Method::pdf:
      return runs_snippet(_pdf_text(path));
  }
  return {};
}

std::string snippet_of_bytes(std::string_view bytes, Method method) {
  switch (method) {
    case Method::none:
      return {};
    case Method::plain:
    case Method::html: {
      auto read_prefix = [&](std::uint64_t limit) {
        return std::optional<std::string>(bytes.substr(0, limit));
      };
      return text_snippet(bytes.size(), read_prefix, method);
    }
    case Method::word:
    case Method::slides:
    case Method::sheet:
      return archive_snippet(bytes, method);
    case Method::legacy_office:
      return legacy_office_snippet(bytes.substr(0, MAX_TEXT_FILE));
    case Method::pdf:
      return runs_snippet(_pdf_text_from_bytes(bytes.substr(0, MAX_TEXT_FILE)));
    case Method::rtf:
      return rtf_snippet(bytes.substr(0, MAX_TEXT_FILE));
  }
  return {};
}

}  // namespace

bool is_text_ext(std::string_view ext) { return method_for(ext) != Method::none; }

int extraction_version(std::string_view ext) {
  switch (method_for(ext)) {
    case Method::plain:
    case Method::html:
      return 3;  // byte-order marks dropped; style and script never the snippet of a page
    case Method::legacy_office:
    case Method::rtf:
      return 3;  // read through their structure, no longer by recovery
    default:
      return OLDEST_STATE_VERSION;
  }
}

std::string finish_snippet(std::string_view utf8) {
  std::string out;
  std::size_t count = 0;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < utf8.size() && count < SNIPPET_LEN;) {
    const Decoded step = utf8_char_at(utf8, pos);
    if (step.length == 0) {
      ++pos;
      continue;
    }
    const std::string_view bytes = utf8.substr(pos, step.length);
    pos += step.length;
    if (unicode::is_space(step.code_point)) {
      pending_space = !out.empty();
      continue;
    }
    // The cut comes after collapsing, so a snippet may end in the space before a cut word.
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      if (++count == SNIPPET_LEN) break;
    }
    out.append(bytes);
    ++count;
  }
  return out;
}

std::string extract_snippet(const std::string& path, std::string_view ext) {
  try {
    return snippet_of_file(path, method_for(ext));
  } catch (...) {
    // One unreadable document must never stop a scan: the record gets its virtual summary.
    return {};
  }
}

std::string snippet_from_bytes(std::string_view bytes, std::string_view ext) {
  try {
    return snippet_of_bytes(bytes, method_for(ext));
  } catch (...) {
    return {};
  }
}

}  // namespace core
