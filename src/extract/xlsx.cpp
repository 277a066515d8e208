#include "extract/xlsx.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "base/unicode.h"
#include "extract/number_format.h"
#include "extract/snippet.h"
#include "extract/xml_package.h"

namespace extract {
namespace {

// Uncompressed bytes read of each part. The workbook lists the sheets before anything long;
// styles put the number formats and cell styles before the named styles and colours that make
// some of them large; a sheet's first rows are what a snippet shows.
constexpr std::size_t PACKAGE_PART_BYTES = 256 * 1024;
constexpr std::size_t STYLES_BYTES = 2 * 1024 * 1024;
constexpr std::size_t SHARED_STRINGS_BYTES = 4 * 1024 * 1024;
constexpr std::size_t SHEET_BYTES = 2 * 1024 * 1024;
// Of all sheets together, so that a workbook of many sheets without text costs no more.
constexpr std::size_t SHEETS_BYTES = 4 * 1024 * 1024;

struct Workbook {
  std::vector<std::string> sheets;  // the worksheet parts to read, in reading order
  DateSystem dates = DateSystem::from_1900;
  std::optional<std::string> styles, shared_strings;  // parts
};

bool is_true(const std::optional<std::string>& value) {
  return value && (*value == "1" || *value == "true");
}

// The workbook through its relationships: its sheets in the order it lists them, the hidden
// ones left out unless every sheet is hidden.
std::optional<Workbook> workbook_of(const zip::Archive& package) {
  const Relationships root = relationships_of(package, "");
  std::string part = target_of_kind(root, "officeDocument").value_or("xl/workbook.xml");
  const std::optional<std::string> xml = part_text(package, part, PACKAGE_PART_BYTES);
  if (!xml) return std::nullopt;
  const Relationships related = relationships_of(package, part);
  Workbook workbook;
  std::vector<std::string> hidden;
  for (std::optional<XmlTag> tag = next_tag(*xml, 0); tag; tag = next_tag(*xml, tag->end)) {
    if (tag->kind == XmlTag::Kind::end) continue;
    if (tag->name == "workbookPr" && is_true(attribute(*tag, "date1904"))) {
      workbook.dates = DateSystem::from_1904;
    } else if (tag->name == "sheet") {
      const std::optional<std::string> id = prefixed_attribute(*tag, "id");
      const auto it = id ? related.find(*id) : related.end();
      // Chart sheets and dialog sheets hold no cells.
      if (it == related.end() || it->second.kind != "worksheet") continue;
      const std::optional<std::string> state = attribute(*tag, "state");
      (state && *state != "visible" ? hidden : workbook.sheets).push_back(it->second.target);
    }
  }
  if (workbook.sheets.empty()) workbook.sheets = hidden;
  workbook.styles = target_of_kind(related, "styles");
  workbook.shared_strings = target_of_kind(related, "sharedStrings");
  return workbook;
}

// Without a workbook part: the worksheets by the numbers in their names, sheet2 before sheet10.
Workbook workbook_by_part_names(const zip::Archive& package) {
  constexpr std::string_view PREFIX = "xl/worksheets/sheet", SUFFIX = ".xml";
  std::vector<std::pair<unsigned, std::string>> numbered;
  for (const zip::Member& member : package.members) {
    const std::string_view name = member.name;
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) continue;
    const std::string_view digits =
        name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    numbered.emplace_back(number, member.name);
  }
  std::sort(numbered.begin(), numbered.end());
  numbered.erase(std::unique(numbered.begin(), numbered.end()), numbered.end());
  Workbook workbook;
  for (auto& [number, name] : numbered) workbook.sheets.push_back(std::move(name));
  return workbook;
}

// The number format of each cell style, by the style's index.
struct Styles {
  NumberFormats formats;
  std::vector<unsigned> cell_formats;
};

unsigned unsigned_or(const std::optional<std::string>& text, unsigned fallback) {
  if (!text) return fallback;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  return error == std::errc() && end == text->data() + text->size() ? value : fallback;
}

Styles styles_of(const zip::Archive& package, const std::string& part) {
  Styles styles;
  const std::optional<std::string> xml = part_text(package, part, STYLES_BYTES);
  if (!xml) return styles;
  bool in_cell_styles = false;
  for (std::optional<XmlTag> tag = next_tag(*xml, 0); tag; tag = next_tag(*xml, tag->end)) {
    if (tag->name == "cellXfs") {
      if (tag->kind == XmlTag::Kind::end) break;  // nothing after them is needed
      in_cell_styles = tag->kind == XmlTag::Kind::start;
    } else if (tag->kind == XmlTag::Kind::end) {
      continue;
    } else if (tag->name == "numFmt") {
      const std::optional<std::string> code = attribute(*tag, "formatCode");
      const std::optional<std::string> id = attribute(*tag, "numFmtId");
      if (code && id) styles.formats[unsigned_or(id, 0)] = *code;
    } else if (tag->name == "xf" && in_cell_styles) {
      styles.cell_formats.push_back(unsigned_or(attribute(*tag, "numFmtId"), 0));
    }
  }
  return styles;
}

// What a string item shows: its text and its runs' texts, without phonetic readings.
struct StringItemReader {
  int phonetic_depth = 0;

  // Adds the text that follows `tag` to `out` when the tag opens shown text.
  void take(const XmlTag& tag, std::string_view xml, std::string& out) {
    if (tag.name == "rPh") {
      if (tag.kind == XmlTag::Kind::start) ++phonetic_depth;
      if (tag.kind == XmlTag::Kind::end && phonetic_depth > 0) --phonetic_depth;
    } else if (tag.name == "t" && tag.kind == XmlTag::Kind::start && phonetic_depth == 0) {
      out += text_at(xml, tag.end);
    }
  }
};

std::vector<std::string> shared_strings_of(const zip::Archive& package, const std::string& part) {
  std::vector<std::string> strings;
  const std::optional<std::string> xml = part_text(package, part, SHARED_STRINGS_BYTES);
  if (!xml) return strings;
  bool in_item = false;
  StringItemReader reader;
  for (std::optional<XmlTag> tag = next_tag(*xml, 0); tag; tag = next_tag(*xml, tag->end)) {
    if (tag->name == "si") {
      if (tag->kind != XmlTag::Kind::end) strings.emplace_back();
      in_item = tag->kind == XmlTag::Kind::start;
      reader = {};
    } else if (in_item) {
      reader.take(*tag, *xml, strings.back());
    }
  }
  return strings;
}

struct Reading {
  const zip::Archive& package;
  const Workbook& workbook;
  Styles styles;
  std::optional<std::vector<std::string>> shared_strings;  // read at the first cell that needs it
  std::vector<std::string> texts;
  std::size_t chars = 0;
  std::size_t enough = 0;
  std::size_t cells = 0;  // looked at, texts or not
};

const std::string* shared_string(Reading& reading, const std::string& index_text) {
  if (!reading.shared_strings) {
    const std::string part = reading.workbook.shared_strings.value_or("xl/sharedStrings.xml");
    reading.shared_strings = shared_strings_of(reading.package, part);
  }
  const unsigned index = unsigned_or(index_text, reading.shared_strings->size());
  return index < reading.shared_strings->size() ? &(*reading.shared_strings)[index] : nullptr;
}

struct Cell {
  std::optional<std::string> type, style;
  std::string value, inline_text;
};

std::string cell_text(Reading& reading, const Cell& cell) {
  const std::string type = cell.type.value_or("n");
  if (type == "s") {
    const std::string* text = shared_string(reading, cell.value);
    return text ? *text : std::string();
  }
  if (type == "inlineStr") return cell.inline_text;
  if (type == "b") return cell.value == "1" || cell.value == "true" ? "TRUE" : "FALSE";
  if (type != "n") return cell.value;  // "str" (a formula's text), "e" (an error), "d" (ISO date)
  const std::string_view value = unicode::strip(cell.value);
  double number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return cell.value;
  const std::size_t style = unsigned_or(cell.style, 0);
  const unsigned format_id =
      style < reading.styles.cell_formats.size() ? reading.styles.cell_formats[style] : 0;
  return format_number(number, format_code(reading.styles.formats, format_id),
                       reading.workbook.dates);
}

// Adds the sheet's cells to the reading, in the order written, which the format keeps by row
// and by column. False once enough text is collected.
bool read_sheet(Reading& reading, std::string_view xml) {
  std::optional<Cell> cell;
  bool in_inline = false;
  StringItemReader inline_reader;
  for (std::optional<XmlTag> tag = next_tag(xml, 0); tag; tag = next_tag(xml, tag->end)) {
    if (tag->name == "c") {
      if (tag->kind == XmlTag::Kind::start) {
        cell = Cell{attribute(*tag, "t"), attribute(*tag, "s"), {}, {}};
      } else if (tag->kind == XmlTag::Kind::end && cell) {
        if (++reading.cells > MAX_CELLS) return false;
        std::string text = cell_text(reading, *cell);
        cell.reset();
        if (unicode::strip(text).empty()) continue;
        reading.chars += unicode::code_point_count(text);
        reading.texts.push_back(std::move(text));
        if (reading.chars >= reading.enough) return false;
      }
    } else if (!cell) {
      continue;
    } else if (tag->name == "v" && tag->kind == XmlTag::Kind::start) {
      cell->value = text_at(xml, tag->end);
    } else if (tag->name == "is") {
      in_inline = tag->kind == XmlTag::Kind::start;
      inline_reader = {};
    } else if (in_inline) {
      inline_reader.take(*tag, xml, cell->inline_text);
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> xlsx_cell_texts(const zip::Archive& package,
                                                        std::size_t enough_chars) {
  std::optional<Workbook> workbook = workbook_of(package);
  // A workbook part that names no sheet it relates to is as good as none.
  if (!workbook || workbook->sheets.empty()) workbook = workbook_by_part_names(package);
  Reading reading{package, *workbook, {}, std::nullopt, {}, 0, enough_chars};
  reading.styles = styles_of(package, workbook->styles.value_or("xl/styles.xml"));
  bool any_sheet = false;
  std::size_t sheets_read = 0, bytes_left = SHEETS_BYTES;
  for (const std::string& part : workbook->sheets) {
    if (sheets_read == MAX_SHEETS || bytes_left == 0) break;
    const std::optional<std::string> xml =
        part_text(package, part, std::min(SHEET_BYTES, bytes_left));
    if (!xml) continue;
    any_sheet = true;
    ++sheets_read;
    bytes_left -= std::min(bytes_left, xml->size());
    if (!read_sheet(reading, *xml)) break;
  }
  if (!any_sheet) return std::nullopt;
  return std::move(reading.texts);
}

}  // namespace extract
