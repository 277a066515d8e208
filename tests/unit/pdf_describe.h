// PDF objects written as short text for the tests: each kind in its own syntax, so an expected
// value reads like the source it came from, and every kind and byte is told apart.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "extract/pdf_objects.h"

namespace pdf_describe {

inline std::string printable(std::string_view bytes, char escape_mark) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == escape_mark) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%c%02X", escape_mark, u);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// null, true, 12, 1.5 (reals always with a point), (bytes, \XX for others), /Name, [a b],
// <</Key value>>, ref(3,0); a stream as its dictionary and "stream(<its bytes>)".
inline std::string describe(const extract::pdf::Object& object) {
  using namespace extract::pdf;
  const auto& v = object.value;
  if (std::holds_alternative<Null>(v)) return "null";
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&v)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", *d);
    std::string out = text;
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
  }
  if (const auto* s = std::get_if<String>(&v)) return "(" + printable(s->bytes, '\\') + ")";
  if (const auto* n = std::get_if<Name>(&v)) return "/" + printable(n->text, '#');
  if (const auto* r = std::get_if<Ref>(&v)) {
    return "ref(" + std::to_string(r->num) + "," + std::to_string(r->gen) + ")";
  }
  if (const auto* a = std::get_if<Array>(&v)) {
    std::string out = "[";
    for (std::size_t i = 0; i < a->size(); ++i) out += (i ? " " : "") + describe((*a)[i]);
    return out + "]";
  }
  const Dict* dict = object.dict();
  std::string out = "<<";
  for (std::size_t i = 0; i < dict->entries.size(); ++i) {
    out += (i ? " /" : "/") + printable(dict->entries[i].first, '#') + " " +
           describe(dict->entries[i].second);
  }
  out += ">>";
  if (const Stream* s = object.stream()) out += "stream(" + printable(s->data, '\\') + ")";
  return out;
}

// Every token up to the end, keywords bare, one space between each two.
inline std::string tokens(extract::pdf::Lexer& lexer) {
  using extract::pdf::Token;
  std::string out;
  for (Token token = lexer.next(); token.kind != Token::Kind::end; token = lexer.next()) {
    if (!out.empty()) out.push_back(' ');
    out += token.kind == Token::Kind::keyword ? std::string(token.keyword)
                                               : describe(token.object);
  }
  return out;
}

inline std::string tokens(std::string_view bytes) {
  extract::pdf::Lexer lexer(bytes);
  return tokens(lexer);
}

// The object that `text` spells, read by the tokenizer.
inline extract::pdf::Object parse(std::string_view text) {
  extract::pdf::Lexer lexer(text);
  return lexer.next().object;
}

}  // namespace pdf_describe
