// The text of legacy Office and WPS files (.doc .wps .xls .et .ppt .dps), and of Works
// word-processor files (.wps too), read through their structure: the compound file's streams
// tell which format it really is, whatever its name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "extract/document.h"

namespace extract {

// The document's text in reading order, pieces joined by spaces, as UTF-8: a Word or WPS
// text's main body, a workbook's cells, a presentation's slides, a Works text. Stops once about
// `enough_chars` characters are collected; empty for a parsed document without text. nullopt
// when the document is no compound file, holds none of these formats, or the format's
// reader cannot parse it (damaged, encrypted): the caller then falls back to the
// structure-blind recovery, if the document is small enough for it.
std::optional<std::string> legacy_office_text(Document& document, std::size_t enough_chars);

// The snippet of that text. A document that parses but holds no text gets an empty snippet, and
// so its virtual summary rather than the recovery's noise.
std::optional<std::string> legacy_office_snippet(Document& document);

}  // namespace extract
