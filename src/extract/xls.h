// The cells of an Excel 97–2003 workbook (.xls .xlt; WPS Spreadsheets saves .et in the same
// format), read from the "Workbook" (or older "Book") stream of the compound file. The workbook
// globals come first: the shared-string table (SST) that text cells point into, the number
// formats (FORMAT) and cell styles (XF) that say how a number shows, and one BOUNDSHEET record per
// sheet giving where in the stream its cell records start. The first visible sheet is read first,
// then the others in the workbook's order, row by row.
//
// The stream is a run of records (type u16, length u16, body). A long SST spills into CONTINUE
// records; a string's characters may break at a record end, and each continuation then starts with
// a flag byte of its own saying whether its characters are one byte (U+0000–U+00FF) or two
// (UTF-16LE). Formatting runs and phonetic data after the characters may break too, without a
// flag byte. All of this is followed exactly: guessing at string starts is how the old recovery
// ended up with font names and lost every short cell.
//
// Input is hostile: every length is checked against the bytes there, and work and memory stay
// linear in the stream's size whatever the counts claim.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace extract {

// The shared strings of a BIFF8 workbook stream, in table order, as UTF-8; nullopt when the stream
// is no BIFF8 workbook (first record not a BOF 0x0809 of BIFF8 version 0x0600), is encrypted (a
// FILEPASS record 0x002F before the SST), or has no readable SST, so the caller falls back.
//
// Strings stay as stored, white space and empty strings included; a lone surrogate becomes U+FFFD.
// Reading stops, with no further record read, once the strings hold `enough_chars` code points
// together; the last string is cut there. When the data runs out inside a string, or a string's
// lengths claim more than the data holds, the reading ends with the whole strings before it, or
// nullopt when there are none. An SST holding fewer strings than it counts ends the same way.
std::optional<std::vector<std::string>> xls_shared_strings(std::string_view workbook,
                                                           std::size_t enough_chars);

// The non-empty texts of the cells as the sheet shows them, in reading order: shared and inline
// strings, numbers and dates in their style's number format, TRUE and FALSE, error codes, and
// the cached result of a formula. Reading stops once they hold `enough_chars` code points. A
// workbook without BOUNDSHEET records gives its shared strings in table order. nullopt when the
// stream is no readable BIFF8 workbook or is encrypted, as for xls_shared_strings.
std::optional<std::vector<std::string>> xls_cell_texts(std::string_view workbook,
                                                       std::size_t enough_chars);

}  // namespace extract
