// libFuzzer entry for the OFD reader and the XML walk under it. The input is read as a whole
// OFD file, and also as each of the three XML parts of a small valid package (the entry, a
// document's root, a page), so that mutations reach the XML code without first having to build
// a ZIP archive. Every read must finish and give a finished snippet; the walk must only move
// forward; decoding references never lengthens a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/document.h"
#include "extract/ofd.h"
#include "extract/snippet.h"
#include "extract/xml_package.h"

#include "../unit/zip_builder.h"

namespace {

constexpr std::string_view ENTRY =
    "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody>"
    "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
constexpr std::string_view ROOT =
    "<ofd:Document><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
    "</ofd:Pages></ofd:Document>";
constexpr std::string_view PAGE =
    "<ofd:Page><ofd:Content><ofd:Layer><ofd:TextObject Boundary=\"10 10 50 5\" Size=\"4\">"
    "<ofd:TextCode X=\"0\" Y=\"4\" DeltaX=\"g 2 4\">通知</ofd:TextCode></ofd:TextObject>"
    "</ofd:Layer></ofd:Content></ofd:Page>";

void check(const std::optional<std::string>& snippet) {
  if (!snippet) return;
  if (!unicode::valid_utf8(*snippet)) std::abort();
  if (unicode::code_point_count(*snippet) > extract::SNIPPET_LEN) std::abort();
  if (extract::finish_snippet(*snippet) != unicode::rstrip(*snippet)) std::abort();
}

void read(const std::string& bytes) {
  extract::Document document = extract::Document::in_memory(bytes);
  check(extract::ofd_snippet(document));
}

void walk(std::string_view xml) {
  std::size_t last_end = 0;
  for (std::optional<extract::XmlTag> tag = extract::next_tag(xml, 0); tag;
       tag = extract::next_tag(xml, tag->end)) {
    if (tag->end <= last_end || tag->end > xml.size()) std::abort();
    last_end = tag->end;
    (void)extract::attribute(*tag, "X");
  }
  if (extract::decode_references(xml).size() > xml.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  read(input);
  walk(input);
  const std::string entry(ENTRY), root(ROOT), page(PAGE);
  read(zip_builder::stored({{"OFD.xml", input}, {"Doc_0/Document.xml", root},
                            {"Doc_0/Pages/Page_0/Content.xml", page}}));
  read(zip_builder::stored({{"OFD.xml", entry}, {"Doc_0/Document.xml", input},
                            {"Doc_0/Pages/Page_0/Content.xml", page}}));
  read(zip_builder::stored({{"OFD.xml", entry}, {"Doc_0/Document.xml", root},
                            {"Doc_0/Pages/Page_0/Content.xml", input}}));
  return 0;
}
