#include "extract/pdf_objects.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/hex.h"

namespace extract::pdf {

const Object* Dict::get(std::string_view key) const {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<std::int64_t> Object::integer() const {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    // Beyond 2^63 the conversion would be undefined; no count or offset in a file gets there.
    constexpr double limit = 9.2e18;
    if (std::isfinite(*d) && std::fabs(*d) < limit && std::trunc(*d) == *d) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return std::nullopt;
}

std::optional<double> Object::number() const {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  return std::nullopt;
}

const std::string* Object::name() const {
  const auto* n = std::get_if<Name>(&value);
  return n ? &n->text : nullptr;
}

const std::string* Object::string() const {
  const auto* s = std::get_if<String>(&value);
  return s ? &s->bytes : nullptr;
}

const Array* Object::array() const { return std::get_if<Array>(&value); }

const Dict* Object::dict() const {
  if (const auto* d = std::get_if<Dict>(&value)) return d;
  if (const auto* s = std::get_if<Stream>(&value)) return &s->dict;
  return nullptr;
}

const Stream* Object::stream() const { return std::get_if<Stream>(&value); }

const Ref* Object::ref() const { return std::get_if<Ref>(&value); }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What reading one item found. A closer (']' or '>>') is left unread for the container that
// it ends; a keyword inside a container ends the container and is left for the next token.
enum class Read { object, keyword, closer, end, too_deep };

struct Reader {
  std::string_view s;
  std::size_t pos;

  bool at(std::size_t i, char c) const { return i < s.size() && s[i] == c; }

  void skip_space() {
    while (pos < s.size()) {
      if (is_white_space(s[pos])) {
        ++pos;
      } else if (s[pos] == '%') {
        while (pos < s.size() && s[pos] != '\n' && s[pos] != '\r') ++pos;
      } else {
        return;
      }
    }
  }

  std::string_view regular_run() {
    const std::size_t start = pos;
    while (pos < s.size() && is_regular(s[pos])) ++pos;
    return s.substr(start, pos - start);
  }

  // After the opening parenthesis. Unbalanced parentheses end with the bytes.
  String literal_string() {
    String out;
    std::size_t open = 1;
    while (pos < s.size()) {
      const char c = s[pos++];
      if (c == '\\') {
        if (pos >= s.size()) break;
        const char e = s[pos++];
        switch (e) {
          case 'n': out.bytes.push_back('\n'); break;
          case 'r': out.bytes.push_back('\r'); break;
          case 't': out.bytes.push_back('\t'); break;
          case 'b': out.bytes.push_back('\b'); break;
          case 'f': out.bytes.push_back('\f'); break;
          case '\r':  // a line continuation
            if (at(pos, '\n')) ++pos;
            break;
          case '\n':
            break;
          default:
            if (e >= '0' && e <= '7') {
              // Up to three octal digits; a value past one byte keeps its low eight bits.
              unsigned value = static_cast<unsigned>(e - '0');
              for (int i = 0; i < 2 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++i) {
                value = value * 8 + static_cast<unsigned>(s[pos++] - '0');
              }
              out.bytes.push_back(static_cast<char>(value & 0xFF));
            } else {
              out.bytes.push_back(e);  // \( \) \\ and an unknown escape stand for the byte
            }
        }
      } else if (c == '(') {
        ++open;
        out.bytes.push_back(c);
      } else if (c == ')') {
        if (--open == 0) break;
        out.bytes.push_back(c);
      } else if (c == '\r') {
        // Every end of line inside a string reads as one line feed.
        if (at(pos, '\n')) ++pos;
        out.bytes.push_back('\n');
      } else {
        out.bytes.push_back(c);
      }
    }
    return out;
  }

  // After the '<'. White space and stray bytes are ignored; an odd last digit stands for its
  // high half.
  String hex_string() {
    String out;
    int high = -1;
    while (pos < s.size() && s[pos] != '>') {
      const int v = base::hex_value(s[pos++]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        out.bytes.push_back(static_cast<char>(high << 4 | v));
        high = -1;
      }
    }
    if (pos < s.size()) ++pos;
    if (high >= 0) out.bytes.push_back(static_cast<char>(high << 4));
    return out;
  }

  // After the slash.
  Name name() {
    Name out;
    const std::string_view run = regular_run();
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (run[i] == '#' && i + 2 < run.size()) {
        const int high = base::hex_value(run[i + 1]);
        const int low = base::hex_value(run[i + 2]);
        if (high >= 0 && low >= 0) {
          out.text.push_back(static_cast<char>(high << 4 | low));
          i += 2;
          continue;
        }
      }
      out.text.push_back(run[i]);
    }
    return out;
  }

  // A run of regular characters that starts like a number: an optional sign, digits, a point,
  // digits. Bytes after the number inside the run are dropped; a run without a digit is no
  // number.
  std::optional<Object> number() {
    const std::string_view run = regular_run();
    std::size_t i = 0;
    const bool negative = !run.empty() && run[0] == '-';
    if (!run.empty() && (run[0] == '-' || run[0] == '+')) ++i;
    const std::size_t unsigned_start = i;
    std::int64_t whole = 0;
    bool overflow = false;
    bool any_digit = false;
    for (; i < run.size() && is_digit(run[i]); ++i) {
      any_digit = true;
      const int d = run[i] - '0';
      if (whole > (std::numeric_limits<std::int64_t>::max() - d) / 10) overflow = true;
      if (!overflow) whole = whole * 10 + d;
    }
    const bool has_point = i < run.size() && run[i] == '.';
    if (has_point) {
      for (++i; i < run.size() && is_digit(run[i]); ++i) any_digit = true;
    }
    if (!any_digit) return std::nullopt;
    if (!has_point && !overflow) return Object{negative ? -whole : whole};
    double real = 0;
    std::from_chars(run.data() + unsigned_start, run.data() + i, real);
    return Object{negative ? -real : real};
  }

  // After a non-negative integer: " G R" makes it a reference. Otherwise nothing is consumed.
  std::optional<Ref> reference_after(std::int64_t num) {
    if (num < 0 || num > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const std::size_t start = pos;
    skip_space();
    const std::size_t digits = pos;
    std::int64_t gen = 0;
    while (pos < s.size() && is_digit(s[pos]) && gen <= 0xFFFF) gen = gen * 10 + (s[pos++] - '0');
    if (pos > digits && gen <= 0xFFFF && (pos >= s.size() || !is_regular(s[pos]))) {
      skip_space();
      if (at(pos, 'R') && (pos + 1 >= s.size() || !is_regular(s[pos + 1]))) {
        ++pos;
        return Ref{static_cast<std::uint32_t>(num), static_cast<std::uint16_t>(gen)};
      }
    }
    pos = start;
    return std::nullopt;
  }

  // One item; junk bytes (a stray ')' or '>', a sign without digits) are skipped on the way.
  Read item(std::size_t depth, Object& out, std::string_view& keyword) {
    for (;;) {
      skip_space();
      if (pos >= s.size()) return Read::end;
      const char c = s[pos];
      if (c == '(') {
        ++pos;
        out.value = literal_string();
        return Read::object;
      }
      if (c == '<') {
        if (at(pos + 1, '<')) {
          pos += 2;
          return dictionary(depth + 1, out);
        }
        ++pos;
        out.value = hex_string();
        return Read::object;
      }
      if (c == '[') {
        ++pos;
        return array(depth + 1, out);
      }
      if (c == ']' || (c == '>' && at(pos + 1, '>'))) return Read::closer;
      if (c == ')' || c == '>') {
        ++pos;
        continue;
      }
      if (c == '{' || c == '}') {
        keyword = s.substr(pos, 1);  // left unread, as every keyword
        return Read::keyword;
      }
      if (c == '/') {
        ++pos;
        out.value = name();
        return Read::object;
      }
      if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        std::optional<Object> n = number();
        if (!n) continue;
        out = std::move(*n);
        if (const auto* i = std::get_if<std::int64_t>(&out.value)) {
          if (const std::optional<Ref> ref = reference_after(*i)) out.value = *ref;
        }
        return Read::object;
      }
      const std::size_t start = pos;
      const std::string_view word = regular_run();
      if (word == "true" || word == "false") {
        out.value = word == "true";
        return Read::object;
      }
      if (word == "null") {
        out.value = Null{};
        return Read::object;
      }
      keyword = word;
      pos = start;  // a container leaves it unread; the top level takes it
      return Read::keyword;
    }
  }

  // After the '['.
  Read array(std::size_t depth, Object& out) {
    if (depth > PDF_MAX_DEPTH) return Read::too_deep;
    Array elements;
    for (;;) {
      Object element;
      std::string_view keyword;
      const Read read = item(depth, element, keyword);
      if (read == Read::too_deep) return read;
      if (read == Read::object) {
        elements.push_back(std::move(element));
        continue;
      }
      if (read == Read::closer && s[pos] == ']') ++pos;
      break;
    }
    out.value = std::move(elements);
    return Read::object;
  }

  // After the '<<'. A key without a value and a value without a key are dropped.
  Read dictionary(std::size_t depth, Object& out) {
    if (depth > PDF_MAX_DEPTH) return Read::too_deep;
    Dict dict;
    for (;;) {
      Object key;
      std::string_view keyword;
      Read read = item(depth, key, keyword);
      if (read == Read::too_deep) return read;
      if (read != Read::object) {
        if (read == Read::closer && s[pos] == '>') pos += 2;
        break;
      }
      if (!key.name()) continue;
      Object value;
      read = item(depth, value, keyword);
      if (read == Read::too_deep) return read;
      if (read == Read::object) {
        dict.entries.emplace_back(std::move(*std::get_if<Name>(&key.value)).text,
                                  std::move(value));
        continue;
      }
      if (read == Read::closer && s[pos] == '>') pos += 2;
      break;
    }
    out.value = std::move(dict);
    return Read::object;
  }

  // Past the rest of a container nested too deep, `open` levels in: by counting brackets, so
  // that the skip needs no recursion, with strings and comments stepped over whole.
  void skip_nesting(std::size_t open) {
    while (open > 0 && pos < s.size()) {
      const char c = s[pos++];
      if (c == '(') {
        literal_string();
      } else if (c == '%') {
        --pos;
        skip_space();
      } else if (c == '[') {
        ++open;
      } else if (c == ']') {
        --open;
      } else if (c == '<') {
        if (at(pos, '<')) {
          ++pos;
          ++open;
        } else {
          hex_string();
        }
      } else if (c == '>' && at(pos, '>')) {
        ++pos;
        --open;
      }
    }
  }
};

}  // namespace

Token Lexer::next() {
  Reader reader{bytes_, pos_};
  Token token;
  for (;;) {
    std::string_view keyword;
    const Read read = reader.item(/*depth=*/0, token.object, keyword);
    if (read == Read::object) {
      token.kind = Token::Kind::object;
      break;
    }
    if (read == Read::keyword) {
      // The item left a word unread for a container; at the top level it is the token.
      reader.pos += keyword.size();
      token.kind = Token::Kind::keyword;
      token.keyword = keyword;
      break;
    }
    if (read == Read::end) break;
    if (read == Read::closer) {
      reader.pos += reader.s[reader.pos] == ']' ? 1 : 2;  // nothing open for it to close
    } else {
      reader.skip_nesting(PDF_MAX_DEPTH + 1);
    }
    token.object = Object{};
  }
  pos_ = reader.pos;
  return token;
}

void Lexer::skip_inline_image_data() {
  if (pos_ < bytes_.size() && is_white_space(bytes_[pos_])) ++pos_;
  // The data is binary and may hold "EI" itself; an end marker stands between white space and
  // white space (or the end of the content), which data rarely imitates.
  for (std::size_t at = pos_; (at = bytes_.find("EI", at)) != std::string_view::npos; ++at) {
    const bool space_before = at > 0 && is_white_space(bytes_[at - 1]);
    const bool space_after = at + 2 >= bytes_.size() || is_white_space(bytes_[at + 2]);
    if (space_before && space_after) {
      pos_ = at + 2;
      return;
    }
  }
  pos_ = bytes_.size();
}

}  // namespace extract::pdf
