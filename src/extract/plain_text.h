// Plain text files (.txt .csv .md): their first characters, in the one of UTF-8, GB18030 and
// UTF-16 that their bytes show (see text_encoding).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extract/document.h"
#include "extract/snippet.h"
#include "extract/text_decoding.h"

namespace extract {

// Six snippets' worth of plain text: enough to survive markup removal and collapsing.
inline constexpr std::size_t PLAIN_CHARS = 6 * SNIPPET_LEN;
// No character of the three plain-text encodings takes more than 4 bytes (a CR LF pair in
// UTF-16 included), and a UTF-16 byte-order mark adds 2; so this prefix always holds
// PLAIN_CHARS characters unless the file ends first.
inline constexpr std::size_t PLAIN_PREFIX_BYTES = 4 * PLAIN_CHARS + 2;

struct TextStart {
  std::string_view bytes;  // the first PLAIN_PREFIX_BYTES
  Encoding encoding;       // the encoding their first PLAIN_CHARS characters show
};

// The start of a file read as text. Since the prefix holds PLAIN_CHARS characters unless the file
// ends first, the choice never depends on where a read stopped. nullopt for a file over
// MAX_TEXT_FILE, one that cannot be read, and one in none of the encodings.
std::optional<TextStart> text_start(Document& document);

std::optional<std::string> plain_text_snippet(Document& document);

}  // namespace extract
