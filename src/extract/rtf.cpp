#include "extract/rtf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "base/hex.h"
#include "base/unicode.h"
#include "extract/code_pages.h"
#include "extract/snippet.h"

namespace extract {
namespace {

// The code page of text that is not characters at all: a symbol font's bytes are glyph numbers.
constexpr int kNoText = -1;

// Undecoded bytes are flushed at this size, so a long paragraph still reaches the character limit
// early. The cut may split a double-byte character, but a run this long has normally filled the
// limit by then.
constexpr std::size_t kPendingFlush = 4 * RTF_MAX_CHARS;

// Font table entries recorded; a table of thousands of fonts is hostile, and later fonts simply
// read in the document's code page.
constexpr std::size_t kMaxFonts = 1024;

// Numeric parameters saturate here: a thousand digits still make one number, and no sum with it
// overflows an int64.
constexpr std::int64_t kParamMax = INT32_MAX;

enum class Action : unsigned char {
  skip_group,          // a destination without body text: the rest of its group is skipped
  font_table,          // \fonttbl: its text is skipped, its code pages are read
  space,               // a break or tab
  character,           // a typographic character, `value`
  document_page,       // \ansi, \mac, \pc, \pca: the document's code page is `value`
  document_page_param, // \ansicpgN
  default_font,        // \deffN
  font,                // \fN: selects a font in the body, starts an entry in the font table
  charset,             // \fcharsetN of a font table entry
  font_page,           // \cpgN of a font table entry, which beats its charset
  plain,               // \plain: character formatting back to the defaults
  hidden,              // \v, \v0
  unicode_char,        // \uN
  unicode_fallback,    // \ucN
  note_mark,           // \chftn: the number of an automatically numbered note
};

struct WordRule {
  std::string_view word;
  Action action;
  char32_t value = 0;
};

// Sorted by word for binary search (byte order: "mmathPr" sorts before "nestcell").
constexpr std::array kWords = std::to_array<WordRule>({
    {"aftncn", Action::skip_group},
    {"aftnsep", Action::skip_group},
    {"aftnsepc", Action::skip_group},
    {"annotation", Action::skip_group},
    {"ansi", Action::document_page, CP_WESTERN},
    {"ansicpg", Action::document_page_param},
    {"atnauthor", Action::skip_group},
    {"atndate", Action::skip_group},
    {"atnid", Action::skip_group},
    {"atnparent", Action::skip_group},
    {"atnref", Action::skip_group},
    {"atntime", Action::skip_group},
    {"background", Action::skip_group},
    {"bkmkend", Action::skip_group},
    {"bkmkstart", Action::skip_group},
    {"bullet", Action::character, U'\u2022'},
    {"cell", Action::space},
    {"chftn", Action::note_mark},
    {"colorschememapping", Action::skip_group},
    {"colortbl", Action::skip_group},
    {"column", Action::space},
    {"cpg", Action::font_page},
    {"datafield", Action::skip_group},
    {"datastore", Action::skip_group},
    {"defchp", Action::skip_group},
    {"deff", Action::default_font},
    {"defpap", Action::skip_group},
    {"do", Action::skip_group},
    {"docvar", Action::skip_group},
    {"emdash", Action::character, U'\u2014'},
    {"emspace", Action::space},
    {"endash", Action::character, U'\u2013'},
    {"enspace", Action::space},
    {"f", Action::font},
    {"falt", Action::skip_group},
    {"fcharset", Action::charset},
    {"filetbl", Action::skip_group},
    {"fldinst", Action::skip_group},
    {"fontemb", Action::skip_group},
    {"fontfile", Action::skip_group},
    {"fonttbl", Action::font_table},
    {"footer", Action::skip_group},
    {"footerf", Action::skip_group},
    {"footerl", Action::skip_group},
    {"footerr", Action::skip_group},
    {"footnote", Action::skip_group},
    {"ftncn", Action::skip_group},
    {"ftnsep", Action::skip_group},
    {"ftnsepc", Action::skip_group},
    {"generator", Action::skip_group},
    {"header", Action::skip_group},
    {"headerf", Action::skip_group},
    {"headerl", Action::skip_group},
    {"headerr", Action::skip_group},
    {"info", Action::skip_group},
    {"latentstyles", Action::skip_group},
    {"ldblquote", Action::character, U'\u201C'},
    {"line", Action::space},
    {"listoverridetable", Action::skip_group},
    {"listpicture", Action::skip_group},
    {"listtable", Action::skip_group},
    {"lquote", Action::character, U'\u2018'},
    {"mac", Action::document_page, 10000},
    {"mmathPr", Action::skip_group},
    {"nestcell", Action::space},
    {"nestrow", Action::space},
    {"nonshppict", Action::skip_group},
    {"objdata", Action::skip_group},
    {"object", Action::skip_group},
    {"page", Action::space},
    {"panose", Action::skip_group},
    {"par", Action::space},
    {"pc", Action::document_page, 437},
    {"pca", Action::document_page, 850},
    {"pgdsctbl", Action::skip_group},
    {"pict", Action::skip_group},
    {"plain", Action::plain},
    {"pn", Action::skip_group},  // old-style numbering definition; its shown text is \pntext
    {"private", Action::skip_group},
    {"protusertbl", Action::skip_group},
    {"qmspace", Action::space},
    {"rdblquote", Action::character, U'\u201D'},
    {"revtbl", Action::skip_group},
    {"row", Action::space},
    {"rquote", Action::character, U'\u2019'},
    {"rsidtbl", Action::skip_group},
    {"sect", Action::space},
    {"shp", Action::skip_group},
    {"shpgrp", Action::skip_group},
    {"shpinst", Action::skip_group},
    {"shprslt", Action::skip_group},
    {"stylesheet", Action::skip_group},
    {"tab", Action::space},
    {"tc", Action::skip_group},
    {"tcn", Action::skip_group},
    {"template", Action::skip_group},
    {"themedata", Action::skip_group},
    {"txe", Action::skip_group},
    {"u", Action::unicode_char},
    {"uc", Action::unicode_fallback},
    {"userprops", Action::skip_group},
    {"v", Action::hidden},
    {"wgrffmtfilter", Action::skip_group},
    {"xe", Action::skip_group},
    {"xmlnstbl", Action::skip_group},
});
static_assert(std::is_sorted(kWords.begin(), kWords.end(),
                             [](const WordRule& a, const WordRule& b) { return a.word < b.word; }));

const WordRule* find_word(std::string_view word) {
  const auto it =
      std::lower_bound(kWords.begin(), kWords.end(), word,
                       [](const WordRule& rule, std::string_view w) { return rule.word < w; });
  return it != kWords.end() && it->word == word ? &*it : nullptr;
}

// The code page of a font charset. ANSI (0) and "default" (1) are read as the document's page
// rather than as 1252: writers on Chinese systems also mark plain fonts charset 0, and GBK read
// as 1252 is all mojibake, while the reverse mistake costs at most a few accented letters.
int charset_code_page(int charset, int document_page) {
  switch (charset) {
    case 2: return kNoText;  // symbol
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return CP_GBK;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return document_page;
  }
}

// ---- tokens ----

enum class TokenKind : unsigned char { open, close, byte, word, symbol, end };

struct Token {
  TokenKind kind = TokenKind::end;
  unsigned char byte = 0;  // byte: a text byte, raw or from \'hh; symbol: the character after '\'
  std::string_view word;
  std::optional<int> param;
};

Token simple_token(TokenKind kind, unsigned char byte = 0) {
  Token token;
  token.kind = kind;
  token.byte = byte;
  return token;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the token at `pos` and moves past it. Line ends in the source are layout, never text.
Token next_token(std::string_view in, std::size_t& pos) {
  while (pos < in.size() && (in[pos] == '\r' || in[pos] == '\n')) ++pos;
  if (pos >= in.size()) return {};
  const char c = in[pos++];
  if (c == '{') return simple_token(TokenKind::open);
  if (c == '}') return simple_token(TokenKind::close);
  if (c != '\\') return simple_token(TokenKind::byte, static_cast<unsigned char>(c));
  if (pos >= in.size()) return {};

  const char symbol = in[pos];
  if (!is_letter(symbol)) {
    ++pos;
    if (symbol == '\'') {
      const int high = pos < in.size() ? base::hex_value(in[pos]) : -1;
      const int low = pos + 1 < in.size() ? base::hex_value(in[pos + 1]) : -1;
      // A broken escape stands for nothing; what follows it is read as usual.
      if (high < 0 || low < 0) return simple_token(TokenKind::symbol, '\'');
      pos += 2;
      return simple_token(TokenKind::byte, static_cast<unsigned char>(high * 16 + low));
    }
    return simple_token(TokenKind::symbol, static_cast<unsigned char>(symbol));
  }

  Token token = simple_token(TokenKind::word);
  const std::size_t start = pos;
  while (pos < in.size() && is_letter(in[pos])) ++pos;
  token.word = in.substr(start, pos - start);
  // A '-' is a sign only before a digit; otherwise it delimits the word and is text.
  const bool negative = pos + 1 < in.size() && in[pos] == '-' && is_digit(in[pos + 1]);
  if (negative) ++pos;
  if (pos < in.size() && is_digit(in[pos])) {
    std::int64_t value = 0;
    for (; pos < in.size() && is_digit(in[pos]); ++pos) {
      value = std::min(value * 10 + (in[pos] - '0'), kParamMax);
    }
    token.param = static_cast<int>(negative ? -value : value);
  }
  if (pos < in.size() && in[pos] == ' ') ++pos;  // the delimiting space belongs to the word

  // \binN is followed by N raw bytes, which may hold braces and backslashes: never tokenize them.
  if (token.word == "bin") {
    const auto length = static_cast<std::size_t>(std::max(token.param.value_or(0), 0));
    pos += std::min(length, in.size() - pos);
  }
  return token;
}

// ---- text ----

struct Output {
  std::string text;
  std::size_t chars = 0;
  std::string pending;  // text bytes not yet decoded, all in code page pending_page
  int pending_page = 0;
  char32_t high_surrogate = 0;  // the first half of a \u pair, waiting for the second

  bool full() const { return chars >= RTF_MAX_CHARS; }

  // Appends decoded text; a space after a space (or at the start) is dropped.
  void put_utf8(std::string_view utf8) {
    for (const char b : utf8) {
      if (b == ' ' && (text.empty() || text.back() == ' ')) continue;
      if ((static_cast<unsigned char>(b) & 0xC0) != 0x80) ++chars;
      text.push_back(b);
    }
  }

  void flush() {
    if (pending.empty()) return;
    put_utf8(decode_code_page(pending, pending_page));
    pending.clear();
  }

  void put_char(char32_t c) {
    flush();
    high_surrogate = 0;
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return;  // controls show nothing
    std::string utf8;
    unicode::append_utf8(utf8, c);
    put_utf8(utf8);
  }

  // Bytes in one code page are decoded together, since a double-byte character may be written as
  // two \'hh escapes, or an escape and a plain byte, split by formatting words or braces.
  void put_byte(unsigned char b, int code_page) {
    if (code_page == kNoText) return;
    if (b < 0x20) {
      if (b == '\t') put_char(' ');
      return;
    }
    high_surrogate = 0;
    if (!pending.empty() && code_page != pending_page) flush();
    pending_page = code_page;
    pending.push_back(static_cast<char>(b));
    if (pending.size() >= kPendingFlush) flush();
  }

  // One UTF-16 unit of \uN; N below zero is the unit's value less 65536.
  void put_unit(int n) {
    if (n < 0) n += 0x10000;
    if (n < 0) return;
    const auto unit = static_cast<char32_t>(n);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flush();
      high_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A lone half of a pair is no character and is dropped.
      if (high_surrogate != 0) {
        put_char(0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
      }
    } else if (unit <= 0x10FFFF) {
      put_char(unit);
    }
  }

  std::string finish() {
    flush();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == RTF_MAX_CHARS) {
        text.resize(i);
        break;
      }
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return std::move(text);
  }
};

// ---- groups ----

enum class Destination : unsigned char { body, font_table, skipped };

struct Group {
  Destination destination = Destination::body;
  std::optional<int> font;  // unset: the document's default font (\deff)
  int fallback_units = 1;   // \uc: what follows each \uN for readers without Unicode
  bool hidden = false;
};

struct Font {
  int charset = 1;    // "default": the document's code page
  int code_page = 0;  // from \cpg; 0 when not given
};

struct DocumentState {
  int code_page = CP_WESTERN;
  int default_font = 0;
  std::map<int, Font> fonts;
  int font_entry = 0;  // the font table entry being read
  int notes = 0;       // note marks shown so far: the notes' own text is skipped

  int code_page_of(const Group& group) const {
    const auto it = fonts.find(group.font.value_or(default_font));
    if (it == fonts.end()) return code_page;
    if (it->second.code_page > 0) return it->second.code_page;
    return charset_code_page(it->second.charset, code_page);
  }

  Font* entry() {
    if (fonts.size() >= kMaxFonts && !fonts.contains(font_entry)) return nullptr;
    return &fonts[font_entry];
  }
};

// Control words inside the font table: only the entries' code pages matter.
void font_table_word(const WordRule& rule, const Token& token, Group& group,
                     DocumentState& doc) {
  switch (rule.action) {
    case Action::font:
      doc.font_entry = token.param.value_or(0);
      break;
    case Action::charset:
      if (Font* font = doc.entry()) font->charset = token.param.value_or(1);
      break;
    case Action::font_page:
      if (Font* font = doc.entry()) font->code_page = token.param.value_or(0);
      break;
    case Action::skip_group:
      group.destination = Destination::skipped;
      break;
    default:
      break;
  }
}

// Control words in body text. Returns the number of fallback units to skip after it.
int body_word(const WordRule& rule, const Token& token, Group& group, DocumentState& doc,
              Output& out) {
  const bool shown = !group.hidden;
  switch (rule.action) {
    case Action::skip_group:
      group.destination = Destination::skipped;
      break;
    case Action::font_table:
      group.destination = Destination::font_table;
      break;
    case Action::space:
      if (shown) out.put_char(' ');
      break;
    case Action::character:
      if (shown && doc.code_page_of(group) != kNoText) out.put_char(rule.value);
      break;
    case Action::document_page:
      doc.code_page = static_cast<int>(rule.value);
      break;
    case Action::document_page_param:
      if (token.param && *token.param >= 0) doc.code_page = *token.param;
      break;
    case Action::default_font:
      doc.default_font = token.param.value_or(0);
      break;
    case Action::font:
      group.font = token.param.value_or(0);
      break;
    case Action::plain:
      group.font.reset();
      group.hidden = false;
      break;
    case Action::hidden:
      group.hidden = token.param.value_or(1) != 0;
      break;
    case Action::unicode_char:
      if (!token.param) break;
      if (shown && doc.code_page_of(group) != kNoText) out.put_unit(*token.param);
      return group.fallback_units;
    case Action::unicode_fallback:
      group.fallback_units = std::max(token.param.value_or(1), 0);
      break;
    case Action::note_mark:
      if (shown) {
        for (char c : std::to_string(++doc.notes)) out.put_char(static_cast<char32_t>(c));
      }
      break;
    case Action::charset:
    case Action::font_page:
      break;  // meaningful in the font table only
  }
  return 0;
}

void body_symbol(unsigned char symbol, const Group& group, const DocumentState& doc, Output& out) {
  if (group.hidden) return;
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      out.put_byte(symbol, doc.code_page_of(group));
      break;
    case '~':  // non-breaking space
    case '\r':  // a backslash before a line end is a paragraph mark
    case '\n':
      out.put_char(' ');
      break;
    case '_':  // non-breaking hyphen
      out.put_char('-');
      break;
    default:
      break;  // \- optional hyphen, \| and \: formula and index marks
  }
}

// A byte of text: raw, from \'hh, or one of the escaped specials, which double-byte pages also
// use as trail bytes.
bool is_text_byte(const Token& token) {
  if (token.kind == TokenKind::byte) return true;
  return token.kind == TokenKind::symbol &&
         (token.byte == '\\' || token.byte == '{' || token.byte == '}');
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> rtf_text(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size() && is_blank(bytes[pos])) ++pos;
  if (bytes.substr(pos, 5) != "{\\rtf") return std::nullopt;

  Output out;
  DocumentState doc;
  Group group;
  std::vector<Group> outer;  // the states of the enclosing groups, innermost last
  int fallback_left = 0;     // units of a \uN fallback still to skip
  bool trail_due = false;    // the fallback's last byte skipped was a lead byte

  while (!out.full()) {
    const Token token = next_token(bytes, pos);
    if (token.kind == TokenKind::end) break;
    if (token.kind == TokenKind::open) {
      if (outer.size() >= RTF_MAX_DEPTH) break;
      outer.push_back(group);
      fallback_left = 0;  // a fallback never runs past a brace
      trail_due = false;
      continue;
    }
    if (token.kind == TokenKind::close) {
      group = outer.back();
      outer.pop_back();
      fallback_left = 0;
      trail_due = false;
      if (outer.empty()) break;  // the document's own group has closed: what follows is not RTF
      continue;
    }
    // Each byte, escape, control word or symbol is one unit of a fallback, but a fallback never
    // ends between the two bytes of a double-byte character: writers that count such a character
    // as one unit (\uc1 before \'d6\'d0) would otherwise leave its trail byte behind as text.
    if (trail_due) {
      trail_due = false;
      if (is_text_byte(token)) {
        if (fallback_left > 0) --fallback_left;
        continue;
      }
    }
    if (fallback_left > 0) {
      --fallback_left;
      trail_due = is_text_byte(token) && is_lead_byte(doc.code_page_of(group), token.byte);
      continue;
    }
    if (group.destination == Destination::skipped) continue;

    switch (token.kind) {
      case TokenKind::byte:
        if (group.destination == Destination::body && !group.hidden) {
          out.put_byte(token.byte, doc.code_page_of(group));
        }
        break;
      case TokenKind::symbol:
        if (token.byte == '*') {
          group.destination = Destination::skipped;
        } else if (group.destination == Destination::body) {
          body_symbol(token.byte, group, doc, out);
        }
        break;
      case TokenKind::word:
        if (const WordRule* rule = find_word(token.word)) {
          if (group.destination == Destination::font_table) {
            font_table_word(*rule, token, group, doc);
          } else {
            fallback_left = body_word(*rule, token, group, doc, out);
          }
        }
        break;
      default:
        break;
    }
  }
  return out.finish();
}

std::optional<std::string> rtf_snippet(Document& document) {
  const std::optional<std::string_view> bytes = document.prefix(MAX_TEXT_FILE);
  if (!bytes) return std::nullopt;
  const std::optional<std::string> text = rtf_text(*bytes);
  if (!text) return std::nullopt;
  return finish_snippet(*text);
}

}  // namespace extract
