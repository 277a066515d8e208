// Office Open XML documents (.docx .pptx .xlsx): the text of their XML parts inside the ZIP
// container, each part read only as far as a snippet can use.
#pragma once

#include <optional>
#include <string>

#include "extract/document.h"

namespace extract {

// The main document's visible text (see ooxml_text.h).
std::optional<std::string> docx_snippet(Document& document);
// The slides in the order a listing sorts their part names, up to MAX_SLIDES and TEXT_ENOUGH,
// each in reading order.
std::optional<std::string> pptx_snippet(Document& document);
// The cells of the workbook's first visible sheets, row by row, as the sheet shows them.
std::optional<std::string> xlsx_snippet(Document& document);

}  // namespace extract
