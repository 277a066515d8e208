// PDF documents: the text that their first pages show, read through the fonts that show it.
// Encrypted files that open without a password are decrypted; files that need a password, and
// files whose structure cannot be read, are left to the caller's fallback.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "extract/document.h"

namespace extract {

// Pages read at most while the text is not yet enough for a snippet: pages of pictures come
// first in some documents, but a document whose first pages show nothing rarely shows text later.
inline constexpr std::size_t PDF_MAX_PAGES = 32;

// The snippet of the text the first pages show; empty for a document that shows none (a scan).
// nullopt when the file cannot be read as a PDF or needs a password.
std::optional<std::string> pdf_snippet(Document& document);

}  // namespace extract
