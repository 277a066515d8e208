#include "extract/recovery.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "base/hex.h"
#include "base/unicode.h"
#include "platform/platform.h"

namespace extract {
namespace {

// ---- character classes ----

struct CodeRange {
  char32_t first;
  char32_t last;
};

bool in_ranges(const CodeRange* begin, const CodeRange* end, char32_t c) {
  for (const CodeRange* r = begin; r != end; ++r) {
    if (c < r->first) return false;  // ranges are sorted
    if (c <= r->last) return true;
  }
  return false;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters a run may consist of: what Chinese and Western office text is mostly made of.
bool is_run_char(char32_t c) {
  if (c < 0x80) {
    if (is_ascii_alnum(c) || c == ' ') return true;
    constexpr std::string_view punctuation = ".,:;!?()[]{}'\"/_-@%#&=+";
    return punctuation.find(static_cast<char>(c)) != std::string_view::npos;
  }
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

bool is_run_space(char32_t c) { return c == 0x20 || c == 0x3000; }

// Within the run characters: the letters and numbers of the Unicode database, the CJK ideographs
// and a few punctuation marks that sentences are full of. Binary noise decoded as text is rich in
// the other symbols, so their share tells noise from writing. Only run characters are ever asked
// about, so the table covers just their blocks.
constexpr CodeRange kGoodWide[] = {
    {0x3001, 0x3002}, {0x3005, 0x3007}, {0x3021, 0x3029}, {0x3031, 0x3035}, {0x3038, 0x303C},
    {0x4E00, 0x9FFF}, {0xFF01, 0xFF01}, {0xFF08, 0xFF09}, {0xFF0C, 0xFF0C}, {0xFF10, 0xFF1B},
    {0xFF1F, 0xFF1F}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE}, {0xFFC2, 0xFFC7},
    {0xFFCA, 0xFFCF}, {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC},
};

bool is_good_run_char(char32_t c) {
  if (c < 0x80) {
    if (is_ascii_alnum(c)) return true;
    constexpr std::string_view punctuation = "%()-./[]{}";
    return punctuation.find(static_cast<char>(c)) != std::string_view::npos;
  }
  return in_ranges(std::begin(kGoodWide), std::end(kGoodWide), c);
}

// ---- keeping runs ----

// Collects runs from characters pushed one at a time, so that the decoders feed it as they go
// and the joined texts of a PDF are never built.
struct RunCollector {
  std::size_t min_len = DEFAULT_MIN_RUN;
  std::u32string stretch;
  std::vector<std::string> runs;
};

void close_stretch(RunCollector& rc) {
  const std::u32string& s = rc.stretch;
  if (s.empty()) return;
  // The length test comes before trimming: leading spaces help a short run qualify.
  if (s.size() >= rc.min_len) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && is_run_space(s[begin])) ++begin;
    while (end > begin && is_run_space(s[end - 1])) --end;
    std::size_t visible = 0;
    std::size_t good = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (is_run_space(s[i])) continue;
      ++visible;
      if (is_good_run_char(s[i])) ++good;
    }
    if (visible > 0 && good * 10 >= visible * 7) {
      rc.runs.push_back(unicode::to_utf8(std::u32string_view(s).substr(begin, end - begin)));
    }
  }
  rc.stretch.clear();
}

void push_char(RunCollector& rc, char32_t c) {
  if (is_run_char(c)) {
    rc.stretch.push_back(c);
  } else {
    close_stretch(rc);
  }
}

std::vector<std::string> finish(RunCollector& rc) {
  close_stretch(rc);
  return std::move(rc.runs);
}

// ---- decoders that drop what does not decode ----

// UTF-8, skipping each maximal invalid subpart (the unit Python's "ignore" handler drops).
void push_utf8(RunCollector& rc, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const unicode::Utf8Step step = unicode::utf8_step(bytes, i);
    if (step.valid) push_char(rc, step.code_point);
    i += step.length;
  }
}

// UTF-16 little-endian, dropping unpaired surrogates and an odd last byte.
void push_utf16le(RunCollector& rc, std::string_view bytes) {
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char32_t {
    return static_cast<unsigned char>(bytes[2 * i]) |
           (static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      push_char(rc, u);
    } else if (u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      push_char(rc, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    }
  }
}

void push_gbk(RunCollector& rc, std::string_view bytes) {
  for (char32_t c : unicode::decode_gbk(bytes)) push_char(rc, c);
}

std::string read_prefix(const std::string& path) {
  std::optional<std::string> bytes = platform::read_file(path, MAX_TEXT_FILE);
  if (!bytes) throw std::runtime_error("reading " + path + " failed");
  return std::move(*bytes);
}

// ---- PDF ----

enum class Inflation { whole, broken, cut };

// Inflates one zlib stream, adding at most `budget` bytes to `out`. Bytes produced by a stream
// that turns out broken are spent from the budget too: the budget bounds the work, not only the
// memory. Data after the end of the stream is ignored.
Inflation inflate_capped(std::string_view in, std::uint64_t& budget, std::string& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Inflation::broken;
  const std::size_t start = out.size();
  char chunk[16384];
  std::size_t fed = 0;
  Inflation result = Inflation::broken;
  for (;;) {
    if (zs.avail_in == 0 && fed < in.size()) {
      const std::size_t piece = std::min<std::size_t>(in.size() - fed, UINT_MAX);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
      zs.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = sizeof chunk - zs.avail_out;
    if (got > budget) {
      out.append(chunk, static_cast<std::size_t>(budget));
      budget = 0;
      result = Inflation::cut;
      break;
    }
    out.append(chunk, got);
    budget -= got;
    if (rc == Z_STREAM_END) {
      result = Inflation::whole;
      break;
    }
    const bool more_input = zs.avail_in == 0 && fed < in.size();
    if (rc == Z_OK || (rc == Z_BUF_ERROR && more_input)) continue;
    break;  // corrupt data, a preset dictionary, or input that ends inside the stream
  }
  inflateEnd(&zs);
  if (result == Inflation::broken) out.resize(start);
  return result;
}

// Every stream body, inflated where it is zlib data and taken as it is where not, joined without
// a separator. A stream cut by the inflation budget keeps what was inflated before the cut.
std::string pdf_stream_bytes(std::string_view pdf) {
  constexpr std::string_view keyword = "stream";
  constexpr std::string_view end_keyword = "endstream";
  std::string buffer;
  std::uint64_t budget = PDF_INFLATE_BUDGET;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t found = pdf.find(keyword, pos);
    if (found == std::string_view::npos) break;
    std::size_t body = found + keyword.size();
    if (pdf.substr(body, 2) == "\r\n") {
      body += 2;
    } else if (pdf.substr(body, 1) == "\n") {
      body += 1;
    } else {
      pos = found + 1;
      continue;
    }
    const std::size_t end = pdf.find(end_keyword, body);
    if (end == std::string_view::npos) break;  // no later keyword can find an end either
    const std::string_view content = pdf.substr(body, end - body);
    if (inflate_capped(content, budget, buffer) == Inflation::broken) buffer.append(content);
    pos = end + end_keyword.size();
  }
  return buffer;
}

bool is_ascii_space_byte(char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
}

// Length of the text-showing operator at `pos` ("Tj", "TJ", "'" or "\""), or 0.
std::size_t show_operator_length(std::string_view buf, std::size_t pos) {
  if (pos >= buf.size()) return 0;
  if (buf[pos] == '\'' || buf[pos] == '"') return 1;
  if (buf[pos] == 'T' && pos + 1 < buf.size() && (buf[pos + 1] == 'j' || buf[pos + 1] == 'J')) {
    return 2;
  }
  return 0;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t found = text.find(from, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    out.append(to);
    pos = found + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The three escapes that would otherwise split a sentence; octal codes and the rest stay
// as written. Sequential passes, each over the result of the one before.
std::string unescape_literal(std::string_view content) {
  if (content.find('\\') == std::string_view::npos) return std::string(content);
  return replace_all(replace_all(replace_all(content, "\\(", "("), "\\)", ")"), "\\\\", "\\");
}

// Calls `take(content)` for every literal string directly followed by a text-showing operator.
// The literal's items parse deterministically (an escape, or a byte other than a parenthesis
// or backslash), so a start inside a failed literal would only retrace it: the search resumes
// where the failure was found, which keeps the whole scan linear.
template <class Take>
void for_each_shown_literal(std::string_view buf, Take take) {
  const std::size_t n = buf.size();
  std::size_t pos = 0;
  while ((pos = buf.find('(', pos)) != std::string_view::npos) {
    std::size_t i = pos + 1;
    while (i < n) {
      const char b = buf[i];
      if (b == '\\') {
        if (i + 1 < n && buf[i + 1] != '\n') {
          i += 2;
          continue;
        }
        break;  // a line continuation or a lone final backslash ends the attempt
      }
      if (b == '(' || b == ')') break;
      ++i;
    }
    if (i >= n) return;
    if (buf[i] == '(') {  // unescaped nested parenthesis: start again from it
      pos = i;
      continue;
    }
    if (buf[i] != ')') {  // backslash before a line feed (or at the very end)
      pos = i + 1;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && is_ascii_space_byte(buf[j])) ++j;
    const std::size_t op = show_operator_length(buf, j);
    if (op == 0) {
      pos = i + 1;
      continue;
    }
    take(buf.substr(pos + 1, i - pos - 1));
    pos = j + op;
  }
}

// ---- RTF ----

// Replaces every \'hh by the byte it names; Chinese RTF writers store GBK text this way.
std::string rtf_unhex(std::string_view rtf) {
  std::string out;
  out.reserve(rtf.size());
  const std::size_t n = rtf.size();
  for (std::size_t i = 0; i < n;) {
    if (rtf[i] == '\\' && i + 3 < n && rtf[i + 1] == '\'') {
      const int high = base::hex_value(rtf[i + 2]);
      const int low = base::hex_value(rtf[i + 3]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 4;
        continue;
      }
    }
    out.push_back(rtf[i++]);
  }
  return out;
}

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::vector<std::string> _clean_runs(std::string_view text, std::size_t min_len) {
  RunCollector rc;
  rc.min_len = min_len;
  push_utf8(rc, text);
  return finish(rc);
}

std::vector<std::string> _ole_text_from_bytes(std::string_view bytes) {
  // Text stored as UTF-16 is found when it starts at an even offset; text in an 8-bit code page
  // by the GBK pass. Both passes see all the bytes because the compound file is not parsed.
  RunCollector wide;
  wide.min_len = OLE_MIN_RUN;
  push_utf16le(wide, bytes);
  std::vector<std::string> runs = finish(wide);

  RunCollector narrow;
  narrow.min_len = OLE_MIN_RUN;
  push_gbk(narrow, bytes);
  std::vector<std::string> narrow_runs = finish(narrow);
  runs.insert(runs.end(), std::make_move_iterator(narrow_runs.begin()),
              std::make_move_iterator(narrow_runs.end()));
  return runs;
}

std::vector<std::string> _pdf_text_from_bytes(std::string_view bytes) {
  const std::string buffer = pdf_stream_bytes(bytes);
  RunCollector rc;
  rc.min_len = PDF_MIN_RUN;
  bool first = true;
  // Each literal is read both as UTF-8 and as GBK, since the font encoding is not known; all
  // texts are joined by one space, so runs may continue across literals.
  for_each_shown_literal(buffer, [&](std::string_view content) {
    const std::string text = unescape_literal(content);
    if (!first) push_char(rc, ' ');
    first = false;
    push_utf8(rc, text);
    push_char(rc, ' ');
    push_gbk(rc, text);
  });
  return finish(rc);
}

std::vector<std::string> _rtf_text_from_bytes(std::string_view bytes) {
  const std::u32string text = unicode::decode_gbk(rtf_unhex(bytes));
  RunCollector rc;
  rc.min_len = RTF_MIN_RUN;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char32_t c = text[i];
    if (c == '\\' && i + 1 < n && is_ascii_letter(text[i + 1])) {
      // A control word: letters, an optional minus, digits, and one delimiting space. A \uN
      // escape goes with it, leaving only its fallback character.
      std::size_t j = i + 1;
      while (j < n && is_ascii_letter(text[j])) ++j;
      if (j < n && text[j] == '-') ++j;
      while (j < n && unicode::decimal_value(text[j]) >= 0) ++j;
      if (j < n && unicode::is_space(text[j])) ++j;
      push_char(rc, ' ');
      i = j;
      continue;
    }
    push_char(rc, c == '{' || c == '}' ? U' ' : c);
    ++i;
  }
  return finish(rc);
}

std::vector<std::string> _ole_text(const std::string& path) {
  return _ole_text_from_bytes(read_prefix(path));
}

std::vector<std::string> _pdf_text(const std::string& path) {
  return _pdf_text_from_bytes(read_prefix(path));
}

std::vector<std::string> _rtf_text(const std::string& path) {
  return _rtf_text_from_bytes(read_prefix(path));
}

namespace {

using Recovery = std::vector<std::string> (*)(std::string_view bytes);

std::optional<std::string> recovered_snippet(Document& document, Recovery recover) {
  const std::optional<std::string_view> bytes = document.prefix(MAX_TEXT_FILE);
  if (!bytes) return std::nullopt;
  return finish_snippet(joined_by_spaces(recover(*bytes)));
}

}  // namespace

std::optional<std::string> ole_recovery_snippet(Document& document) {
  return recovered_snippet(document, _ole_text_from_bytes);
}

std::optional<std::string> pdf_recovery_snippet(Document& document) {
  return recovered_snippet(document, _pdf_text_from_bytes);
}

std::optional<std::string> rtf_recovery_snippet(Document& document) {
  return recovered_snippet(document, _rtf_text_from_bytes);
}

}  // namespace extract
