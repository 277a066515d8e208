// libFuzzer entry for the content-stream reader: any bytes, read as a page's content with a
// font of one-byte codes, one of two-byte codes, one of two-byte codes written top to bottom and
// a form that draws itself, must finish within the operator bound and give well-formed text no
// longer than asked for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/pdf_content.h"

namespace {

using extract::pdf::ContentResources;
using extract::pdf::Font;
using extract::pdf::Glyph;

class ByteFont : public Font {
 public:
  ByteFont(std::size_t code_length, bool vertical)
      : code_length_(code_length), vertical_(vertical) {}
  std::optional<Glyph> next_glyph(std::string_view bytes, std::size_t& pos) const override {
    if (pos + code_length_ > bytes.size()) {
      pos = bytes.size();
      return std::nullopt;
    }
    Glyph glyph;
    for (std::size_t k = 0; k < code_length_; ++k) {
      glyph.code = glyph.code << 8 | static_cast<unsigned char>(bytes[pos + k]);
    }
    pos += code_length_;
    // Surrogates and other non-characters make no text, as a font's map would not give them.
    if (glyph.code < 0xD800 || (glyph.code > 0xDFFF && glyph.code < 0x110000)) {
      unicode::append_utf8(glyph.text, glyph.code);
    }
    glyph.width = static_cast<double>(glyph.code % 1200);
    glyph.word_space = code_length_ == 1 && glyph.code == ' ';
    return glyph;
  }
  bool vertical() const override { return vertical_; }
  std::size_t footprint() const override { return sizeof(*this); }

 private:
  std::size_t code_length_;
  bool vertical_;
};

class FuzzResources : public ContentResources {
 public:
  explicit FuzzResources(std::string_view content)
      : form_{std::string(content), {0.5, 0, 0, 0.5, 10, 10}, nullptr} {}
  const Font* font(std::string_view name) override {
    if (name == "F1") return &narrow_;
    if (name == "F2") return &wide_;
    if (name == "F3") return &vertical_;
    return nullptr;
  }
  const Form* form(std::string_view name) override { return name == "Fm" ? &form_ : nullptr; }

 private:
  Form form_;
  ByteFont narrow_{1, false};
  ByteFont wide_{2, false};
  ByteFont vertical_{2, true};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  FuzzResources resources(content);
  extract::pdf::PageText text;
  constexpr std::size_t ENOUGH = 600;
  // The form draws itself: a small budget of decoded bytes reaches the end of its draws soon, so
  // the runs stay quick; the operator bound still counts.
  extract::Budget budget;
  budget.decoded = 1 << 20;
  extract::pdf::read_page_text(content, resources, ENOUGH, text, budget);
  // The second page has a sheet to fall off.
  extract::pdf::read_page_text(content, resources, ENOUGH, text, budget,
                               std::array<double, 4>{0, 0, 595, 842});
  if (!unicode::valid_utf8(text.text)) std::abort();
  if (unicode::code_point_count(text.text) != text.chars) std::abort();
  if (text.chars > ENOUGH) std::abort();
  return 0;
}
