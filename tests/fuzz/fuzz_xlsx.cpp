// libFuzzer entry for the cell reading of .xlsx workbooks. The input is read as each of the parts
// of a small valid workbook in turn (the workbook, its relationships, the styles, the shared
// strings, a sheet), so that mutations reach the XML code without first having to build a ZIP
// archive; the first byte sets how many characters are enough. Every reading must finish with
// valid UTF-8 texts, none empty, and a smaller budget must only ever cut the same reading short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../unit/zip_builder.h"
#include "base/unicode.h"
#include "extract/document.h"
#include "extract/xlsx.h"
#include "extract/zip_reader.h"

namespace {

constexpr std::size_t UNLIMITED = 1 << 20;
constexpr std::size_t PARTS = 5;

const char* const NAMES[PARTS] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                  "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"};
constexpr std::string_view VALID[PARTS] = {
    "<x:workbook xmlns:r=\"r\"><x:workbookPr date1904=\"1\"/><x:sheets>"
    "<x:sheet name=\"a\" r:id=\"rId1\"/><x:sheet name=\"b\" state=\"hidden\" r:id=\"rId1\"/>"
    "</x:sheets></x:workbook>",
    "<Relationships><Relationship Id=\"rId1\" Type=\"t/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"t/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"t/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>"
    "</Relationships>",
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" "
    "formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/>"
    "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/>"
    "</cellXfs></styleSheet>",
    "<sst><si><t>姓名</t></si><si><r><t>教</t></r><r><t>务</t></r><rPh><t>jiao</t></rPh></si></"
    "sst>",
    "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
    "<c s=\"1\"><v>43831</v></c><c s=\"2\"><v>0.25</v></c><c t=\"b\"><v>1</v></c>"
    "<c t=\"inlineStr\"><is><t>内联</t></is></c><c t=\"str\"><f>A1</f><v>公式</v></c>"
    "</row></sheetData></worksheet>",
};

std::optional<std::vector<std::string>> read(const zip_builder::Members& members,
                                             std::size_t enough) {
  const std::string bytes = zip_builder::stored(members);
  extract::Document document = extract::Document::in_memory(bytes);
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) std::abort();  // the builder's archive always opens
  return extract::xlsx_cell_texts(*archive, enough);
}

void check(const zip_builder::Members& members, std::size_t enough) {
  const auto cut = read(members, enough);
  const auto full = read(members, UNLIMITED);
  if (cut.has_value() != full.has_value()) std::abort();
  if (!cut) return;
  for (const std::string& text : *full) {
    if (!unicode::valid_utf8(text) || unicode::strip(text).empty()) std::abort();
  }
  // Reading stops between cells, so the budgeted texts are the first of the full reading.
  if (cut->size() > full->size() || !std::equal(cut->begin(), cut->end(), full->begin())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t enough = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t part = 0; part < PARTS; ++part) {
    zip_builder::Members members;
    for (std::size_t i = 0; i < PARTS; ++i) {
      members.emplace_back(NAMES[i], i == part ? input : std::string(VALID[i]));
    }
    check(members, enough);
  }
  return 0;
}
