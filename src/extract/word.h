// Text of Word 97–2003 binary documents (.doc; WPS Writer saves .wps in the same format), read
// from the streams of the compound file: the FIB at the start of "WordDocument" names the table
// stream, whose piece table says where each stretch of the main text lies and how it is coded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace extract {

// Code points word_text produces at most. A snippet needs 200; the rest leaves room for text the
// snippet rules drop, and spares reading the pieces of a long document nobody will see.
inline constexpr std::size_t WORD_TEXT_LIMIT = 4000;

// "0Table" or "1Table", whichever the FIB of `word_document` names. nullopt when the stream is no
// usable Word 97 or later document (wrong magic, too short, an older FIB layout, counts too small
// to hold the fields read) or when it is encrypted or obfuscated: the caller then falls back.
std::optional<std::string_view> word_table_stream(std::string_view word_document);

// Whether the FIB of `word_document`, a Word 97 or later document, says that its text is
// encrypted or obfuscated (saved with a password to open): its streams then hold no text.
bool word_encrypted(std::string_view word_document);

// The main document's text (character positions 0 to ccpText in piece order, so headers,
// footnotes and comments, which follow it, are left out) as UTF-8, cut at WORD_TEXT_LIMIT code
// points. Field instructions are dropped and their results kept; paragraph, cell, line, page and
// tab marks and the no-break space become spaces, a run of spaces one, none leading; other control
// characters, optional hyphens, undefined 1252 bytes and lone surrogates are dropped, and a
// non-breaking hyphen becomes '-'. One-byte pieces are Windows-1252, or, in a file the FIB does not
// mark as using the extended character set, the ANSI code page of the writer's language (its
// East Asian language in a Far East file).
// nullopt when the FIB, the CLX or the piece table is unusable, or when the first piece lies
// outside `word_document`. A later piece outside it ends the text with what came before.
std::optional<std::string> word_text(std::string_view word_document, std::string_view table_stream);

}  // namespace extract
