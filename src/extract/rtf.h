// The body text of an RTF document, read with a real tokenizer of groups, control words and
// control symbols, so that font tables, styles, pictures and other non-text destinations stay out
// of the snippet and escaped text (\uN, \'hh) comes out as the characters it stands for.
//
// What counts as body text: the document's own group, less every destination that holds no body
// text (any group marked \*; font, colour, style, list and revision tables; document information;
// pictures, objects and shapes; headers, footers, footnotes and annotations; field instructions,
// while a field's shown result stays; index and contents entries) and less hidden (\v) text and
// text in symbol fonts, whose bytes are glyph numbers rather than characters.
//
// 8-bit text (\'hh and raw bytes) is decoded in the code page of its font's \fcharset or \cpg,
// falling back to the document's \ansicpg; see code_pages.h for the pages that decode. The
// fallback after \uN is skipped by \ucN units (a byte, an escape, a control word or symbol), never
// past a brace and never between the two bytes of a double-byte character. Paragraph,
// line, cell, row, section and page breaks and tabs become one space; runs of spaces collapse.
//
// Input is hostile: nesting is tracked on an explicit stack, and a group deeper than
// RTF_MAX_DEPTH ends the reading with the text found so far; reading stops once RTF_MAX_CHARS
// characters are out (the snippet needs far fewer); work is linear in the input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extract/document.h"

namespace extract {

inline constexpr std::size_t RTF_MAX_CHARS = 2000;
inline constexpr std::size_t RTF_MAX_DEPTH = 256;

// The body text as UTF-8, at most RTF_MAX_CHARS characters, trimmed, possibly empty. nullopt when
// the bytes are not RTF: they do not begin with "{\rtf" after optional white space.
std::optional<std::string> rtf_text(std::string_view bytes);

// The snippet of the body text of the document's first MAX_TEXT_FILE bytes; nullopt when they
// are not RTF.
std::optional<std::string> rtf_snippet(Document& document);

}  // namespace extract
