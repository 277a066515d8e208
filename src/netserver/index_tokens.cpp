#include "netserver/index_tokens.h"

#include "base/nfkc.h"
#include "base/unicode.h"

namespace index_tokens {
namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) ||    // ideographs, extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||    // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs (NFKC folds most)
         (c >= 0x20000 && c <= 0x323AF) ||  // extensions B to H
         c == 0x3005 || c == 0x3007 ||      // 々 and 〇
         (c >= 0x3040 && c <= 0x30FF) ||    // hiragana, katakana
         (c >= 0x31F0 && c <= 0x31FF) ||    // katakana phonetic extensions
         (c >= 0x1100 && c <= 0x11FF) ||    // hangul jamo
         (c >= 0x3130 && c <= 0x318F) ||    // hangul compatibility jamo
         (c >= 0xAC00 && c <= 0xD7AF);      // hangul syllables
}

bool is_digit(char32_t c) { return unicode::decimal_value(c) >= 0; }
bool is_word(char32_t c) { return !is_cjk(c) && (unicode::is_alpha(c) || is_digit(c)); }
bool is_joiner(char32_t c) { return c == U'-' || c == U'_' || c == U'/' || c == U'.'; }

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::u32string folded(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const unicode::Utf8Step step = unicode::utf8_step(utf8, pos);
    unicode::append_nfkc(out, step.code_point);  // U+FFFD for an invalid byte: a separator
    pos += step.length;
  }
  return unicode::to_lower(out);
}

// The end of the code that starts at `begin` (a word character): letters and digits with single
// joiners between them, cut at MAX_TOKEN_BYTES.
std::size_t code_end(const std::u32string& text, std::size_t begin) {
  std::size_t bytes = 0;
  std::size_t i = begin;
  while (i < text.size()) {
    const char32_t c = text[i];
    const bool joins = is_joiner(c) && i > begin && i + 1 < text.size() && is_word(text[i + 1]);
    if (!is_word(c) && !joins) break;
    if (bytes + utf8_length(c) > MAX_TOKEN_BYTES) break;
    bytes += utf8_length(c);
    ++i;
  }
  // A joiner is never last: the loop takes one only before a word character, but the byte bound
  // may stop right after it.
  while (i > begin + 1 && is_joiner(text[i - 1])) --i;
  return i;
}

std::string utf8_of(const std::u32string& text, std::size_t begin, std::size_t end) {
  return unicode::to_utf8(std::u32string_view(text).substr(begin, end - begin));
}

// Calls `run` for each run of the folded text: (kind, begin, end).
template <typename RunFn>
void each_run(const std::u32string& text, RunFn run) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_cjk(text[i])) {
      std::size_t j = i + 1;
      while (j < text.size() && is_cjk(text[j])) ++j;
      run(Kind::cjk, i, j);
      i = j;
    } else if (is_word(text[i])) {
      const std::size_t j = code_end(text, i);
      run(Kind::word, i, j);
      i = j;
    } else {
      ++i;
    }
  }
}

void code_parts(const std::u32string& text, std::size_t begin, std::size_t end,
                std::vector<std::string>& parts) {
  parts.clear();
  std::size_t start = begin;
  for (std::size_t i = begin + 1; i <= end; ++i) {
    const bool split = i == end || is_joiner(text[i]) || is_joiner(text[i - 1]) ||
                       is_digit(text[i]) != is_digit(text[i - 1]);
    if (!split) continue;
    if (!is_joiner(text[start])) parts.push_back(utf8_of(text, start, i));
    start = i;
  }
}

}  // namespace

std::string fold(std::string_view utf8) { return unicode::to_utf8(folded(utf8)); }

void document_tokens(std::string_view utf8, const TokenFn& each) {
  const std::u32string text = folded(utf8);
  std::vector<std::string> parts;
  std::string token;
  each_run(text, [&](Kind kind, std::size_t begin, std::size_t end) {
    if (kind == Kind::cjk) {
      for (std::size_t k = begin; k < end; ++k) {
        token.clear();
        unicode::append_utf8(token, text[k]);
        if (k + 1 < end) unicode::append_utf8(token, text[k + 1]);
        each(token, false);
      }
      return;
    }
    each(utf8_of(text, begin, end), false);
    code_parts(text, begin, end, parts);
    if (parts.size() > 1) {
      for (const std::string& part : parts) each(part, true);
    }
  });
}

std::vector<Token> document_tokens(std::string_view utf8) {
  std::vector<Token> out;
  document_tokens(utf8, [&](std::string_view token, bool same_position) {
    out.push_back({std::string(token), same_position});
  });
  return out;
}

std::vector<Segment> term_segments(std::string_view term) {
  const std::u32string text = folded(term);
  std::vector<Segment> out;
  each_run(text, [&](Kind kind, std::size_t begin, std::size_t end) {
    Segment segment{kind, utf8_of(text, begin, end), {}};
    if (kind == Kind::word || end - begin == 1) {
      segment.tokens.push_back(segment.text);
    } else {
      for (std::size_t k = begin; k + 1 < end; ++k)
        segment.tokens.push_back(utf8_of(text, k, k + 2));
    }
    out.push_back(std::move(segment));
  });
  return out;
}

std::vector<std::string> query_tokens(std::string_view utf8) {
  std::vector<std::string> out;
  for (Segment& segment : term_segments(utf8)) {
    for (std::string& token : segment.tokens) out.push_back(std::move(token));
  }
  return out;
}

}  // namespace index_tokens
