// libFuzzer entry for the PDF file layer: the tokenizer over any bytes, then the bytes opened as
// a file, its root resolved and its first pages read with their contents, once as stored and
// once through a decryptor. Any input must end in bounded time and memory (deep nesting, lying
// lengths and counts, loops of references, /Prev chains and page trees, decompression bombs),
// every token must move the tokenizer forward, and the decoded contents must stay within the
// decoding budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "extract/pdf_file.h"
#include "extract/pdf_objects.h"
#include "extract/pdf_pages.h"

namespace {

using namespace extract::pdf;

// Small enough that a bomb is cheap to run into, large enough for real content.
constexpr std::uint64_t BUDGET = 1 << 20;
constexpr std::size_t PAGES = 8;

void tokenize(std::string_view bytes) {
  Lexer lexer(bytes);
  std::size_t last = 0;
  for (Token token = lexer.next(); token.kind != Token::Kind::end; token = lexer.next()) {
    if (lexer.position() <= last || lexer.position() > bytes.size()) std::abort();
    last = lexer.position();
    if (token.kind == Token::Kind::keyword && token.keyword == "ID") {
      lexer.skip_inline_image_data();
      if (lexer.position() < last || lexer.position() > bytes.size()) std::abort();
      last = lexer.position();
    }
  }
}

// The bytes of all pages' contents read; the budget bounds them, separators aside.
std::uint64_t read_pages(const File& file) {
  if (const Object* root = file.trailer().get("Root")) file.resolve(*root);
  std::uint64_t total = 0;
  for (const Page& page : first_pages(file, PAGES)) total += page_contents(file, page).size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tokenize(bytes);
  extract::Document document = extract::Document::in_memory(bytes);
  document.budget().decoded = BUDGET;
  std::optional<File> file = File::open(document);
  if (!file) return 0;
  std::uint64_t total = read_pages(*file);
  file->set_decryptor([](std::string_view in, Ref owner, bool) {
    std::string out(in);
    for (char& c : out) c = static_cast<char>(c ^ owner.num);
    return out;
  });
  total += read_pages(*file);
  // Every decoded byte comes from the one budget; besides them, a page's contents hold one
  // newline between parts, at most one per entry of its /Contents array.
  if (total > BUDGET + 2 * PAGES * bytes.size() + 2 * PAGES) std::abort();
  return 0;
}
