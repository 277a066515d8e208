// The cells of an Office Open XML workbook (.xlsx .xlsm .xltx .xltm) as a reader of the sheet
// sees them: the first visible sheet first, in the workbook's order, row by row, each cell as it
// is shown (its shared or inline string, its number in the style's number format, TRUE or
// FALSE, a formula's cached value).
//
// The sheets are found through the workbook's relationships, not by part names, since writers
// name them as they like; elements may carry any namespace prefix ("<x:c>"). Each part is read
// only as a bounded prefix, and the sheets only until enough text is collected.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "extract/zip_reader.h"

namespace extract {

// The non-empty cell texts in reading order, stopping once they hold `enough_chars` code points.
// A package without a readable workbook part, or whose workbook names no worksheet it relates
// to, is read from its worksheet parts in the order of their numbers. nullopt when neither gives
// a sheet to read.
std::optional<std::vector<std::string>> xlsx_cell_texts(const zip::Archive& package,
                                                        std::size_t enough_chars);

}  // namespace extract
