// libFuzzer entry for the EPUB reader. The input is read as a whole EPUB file, and also as each
// of the three parts of a small valid book (the container, the package document, a content
// document), so that mutations reach the XML code without first having to build a ZIP archive.
// Every read must finish and give a finished snippet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/document.h"
#include "extract/epub.h"
#include "extract/snippet.h"

#include "../unit/zip_builder.h"

namespace {

constexpr std::string_view CONTAINER =
    "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";
constexpr std::string_view PACKAGE =
    "<package><manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "</manifest><spine><itemref idref=\"a\"/></spine></package>";
constexpr std::string_view PAGE =
    "<html><head><title>书</title></head><body><p>正文</p></body></html>";

void read(const std::string& bytes) {
  extract::Document document = extract::Document::in_memory(bytes);
  const std::optional<std::string> snippet = extract::epub_snippet(document);
  if (!snippet) return;
  if (!unicode::valid_utf8(*snippet)) std::abort();
  if (unicode::code_point_count(*snippet) > extract::SNIPPET_LEN) std::abort();
  if (extract::finish_snippet(*snippet) != unicode::rstrip(*snippet)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string container(CONTAINER), package(PACKAGE), page(PAGE);
  read(input);
  read(zip_builder::stored({{"META-INF/container.xml", input}, {"OEBPS/content.opf", package},
                            {"OEBPS/a.xhtml", page}}));
  read(zip_builder::stored({{"META-INF/container.xml", container}, {"OEBPS/content.opf", input},
                            {"OEBPS/a.xhtml", page}}));
  read(zip_builder::stored({{"META-INF/container.xml", container}, {"OEBPS/content.opf", package},
                            {"OEBPS/a.xhtml", input}}));
  return 0;
}
