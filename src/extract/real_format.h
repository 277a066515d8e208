// What a document is by its first bytes, whatever its name says: a .docx renamed .doc, a text
// saved as .doc, a presentation that a program wrote as ZIP under .ppt.
#pragma once

#include <string_view>

#include "extract/document.h"

namespace extract {

// The extension of the format the document's bytes show (".docx", ".pptx", ".xlsx", ".ofd",
// ".epub" for the ZIP packages by their main part; ".doc" for any compound file, whose reader
// finds the kind by its streams; ".pdf", ".rtf"; ".txt" for a small file without control
// bytes), or "" when they show none of these.
std::string_view real_format(Document& document);

}  // namespace extract
