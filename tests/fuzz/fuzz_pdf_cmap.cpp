// libFuzzer entry for CMap programs and the composite fonts built on them. The input is at once
// a CMap program and a shown string: the CMap's codespace must cut any string into codes of one
// to four bytes that cover it exactly, every lookup must give valid UTF-8, and fonts whose
// encoding and ToUnicode map are this program, or a predefined CMap, must turn the string into
// glyphs with valid text and finite widths, all in bounded time and memory.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "extract/pdf_cmap.h"
#include "extract/pdf_fonts.h"

namespace {

using namespace extract::pdf;

// A file whose object 1 is a stream holding the input.
class OneStreamFile : public Resolver {
 public:
  explicit OneStreamFile(std::string_view data) : stream_{Stream{Dict{}, data}} {}

  Object resolve(const Object& object) const override {
    const Ref* ref = object.ref();
    if (!ref) return object;
    return ref->num == 1 ? stream_ : Object{};
  }

  std::optional<std::string> stream_data(const Object& object) const override {
    const Object resolved = resolve(object);
    if (const Stream* stream = resolved.stream()) return std::string(stream->data);
    return std::nullopt;
  }

 private:
  Object stream_;
};

void check_text(std::string_view text) {
  if (!unicode::valid_utf8(text)) std::abort();
}

void check_cmap(const CMap& cmap, std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const CodeSplit split = cmap.code_at(bytes, pos);
    const std::size_t length = split.code.length;
    if (length < 1 || length > 4 || length > bytes.size() - pos) std::abort();
    if (const std::optional<std::string> text = cmap.text(split.code)) {
      if (text->empty()) std::abort();
      check_text(*text);
    }
    cmap.cid(split.code);
    pos += length;
  }
}

Dict dict(std::vector<std::pair<std::string, Object>> entries) {
  Dict made;
  made.entries = std::move(entries);
  return made;
}

// A Type0 font with this encoding, the input as its ToUnicode map, and a CIDFont of an Adobe
// collection with widths for CIDs 1 to 95.
Dict type0(Object encoding, std::string_view ordering) {
  Dict info = dict({{"Registry", Object{String{"Adobe"}}},
                    {"Ordering", Object{String{std::string(ordering)}}}});
  Dict cid_font = dict({{"Subtype", Object{Name{"CIDFontType2"}}},
                        {"CIDSystemInfo", Object{std::move(info)}},
                        {"W", Object{Array{Object{std::int64_t{1}}, Object{std::int64_t{95}},
                                           Object{std::int64_t{500}}}}}});
  return dict({{"Subtype", Object{Name{"Type0"}}},
               {"Encoding", std::move(encoding)},
               {"ToUnicode", Object{Ref{1, 0}}},
               {"DescendantFonts", Object{Array{Object{std::move(cid_font)}}}}});
}

void check_font(const Dict& dict, const Resolver& file, std::string_view bytes) {
  for (const Glyph& glyph : load_font(dict, file)->glyphs(bytes)) {
    check_text(glyph.text);
    if (!std::isfinite(glyph.width)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Shown strings are short; a long one only repeats the same steps and slows the search.
  const std::string_view shown = bytes.substr(0, 4096);
  check_cmap(parse_cmap(bytes), shown);

  const OneStreamFile file(bytes);
  check_font(type0(Object{Ref{1, 0}}, "GB1"), file, shown);
  for (const char* name : {"Identity-H", "GBK-EUC-H", "UniGB-UTF16-H", "UniJIS-UCS2-H"}) {
    check_font(type0(Object{Name{name}}, "GB1"), file, shown);
  }
  return 0;
}
