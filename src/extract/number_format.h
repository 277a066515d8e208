// How a spreadsheet shows a number: the format code of the cell's style ("0.00%", "yyyy/m/d",
// "#,##0", "General") applied to the stored value. Both workbook formats, the XML one and the
// binary one, keep numbers as doubles and dates as day counts, so one reading serves both.
//
// The common codes are rendered as a spreadsheet shows them: General, digit placeholders with
// grouping and scaling, percentages, scientific notation, simple fractions, literal text, the
// sections for negative numbers and zero, dates and times with the Chinese year, month, day and
// 上午/下午 words, elapsed hours. Colours, conditions and fill characters change no text and are
// left out; what is not understood falls back to General, never to nothing.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace extract {

// Where a workbook's day numbers count from: 1900 (day 1 is 1900-01-01, with the fictitious
// 1900-02-29 that spreadsheets keep for compatibility) or 1904 (day 0 is 1904-01-01).
enum class DateSystem { from_1900, from_1904 };

// A workbook's own number formats, by format id.
using NumberFormats = std::map<unsigned, std::string>;

// The code of format `id`: the workbook's own definition, else the built-in one, else General.
// The ids whose meaning depends on the language (the short date 14 and the Chinese date and time
// formats 27–36 and 50–58) read as a Chinese edition shows them.
std::string format_code(const NumberFormats& own, unsigned id);

// The text of `value` under `code`. Non-finite values give the empty text; a code longer than
// any spreadsheet writes reads as General.
std::string format_number(double value, std::string_view code, DateSystem dates);

}  // namespace extract
