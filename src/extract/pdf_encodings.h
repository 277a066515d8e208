// What the codes of PDF fonts stand for when no ToUnicode map says: the base encodings of simple
// fonts (tables of glyph names) with the Differences that fonts lay over them, glyph names as
// Unicode text, and the characters of the CIDs of Adobe's Chinese, Japanese and Korean collections.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/pdf_objects.h"

namespace extract::pdf {

enum class BaseEncoding { standard, win_ansi, mac_roman };

// The encoding that a name of /Encoding or /BaseEncoding stands for: StandardEncoding,
// WinAnsiEncoding or MacRomanEncoding; nullopt for any other name.
std::optional<BaseEncoding> base_encoding_named(std::string_view name);

// The glyph name of each of a simple font's 256 codes; empty for a code that names no glyph.
using GlyphNames = std::array<std::string, 256>;

GlyphNames base_glyph_names(BaseEncoding encoding);

// Lays a /Differences array over `names`: each number sets the code of the names that follow
// it, one code after another. Names before the first number, names past code 255 and elements
// of other types change nothing.
void apply_differences(const Array& differences, GlyphNames& names);

// The text of a glyph name as UTF-8; empty when the name says nothing about its character.
// Understood: the Latin names that the base encodings use (and the ligatures and symbols that
// fonts commonly add), "uniXXXX" with one or more groups of four upper-case hexadecimal digits,
// "uXXXX" to "uXXXXXX", a suffix after the first period dropped ("a.sc" is "a"), and
// components joined by underscores read one by one ("f_f_i" is "ffi").
std::string glyph_text(std::string_view glyph_name);

// Whether text can hold a character: a Unicode scalar value other than NUL.
bool is_text_char(char32_t c);

// One character of UTF-16BE at bytes[pos] (pos + 2 <= bytes.size()), the form of ToUnicode
// destinations and of the Unicode CMaps' codes: a surrogate pair is read whole; a surrogate
// that forms no pair is two bytes without a character (valid false).
struct Utf16Char {
  char32_t code_point = 0;
  std::size_t length = 2;
  bool valid = false;
};
Utf16Char utf16be_at(std::string_view bytes, std::size_t pos);

// The Adobe character collections whose CIDs tell their characters here: simplified and
// traditional Chinese, Japanese and Korean.
enum class CidCollection { none, gb1, cns1, japan1, korea1 };

// The collection of a CIDSystemInfo's /Ordering (GB1, CNS1, Japan1, Korea1); none for others.
CidCollection cid_collection(std::string_view ordering);

// The character of a CID of the collection; 0 when the CID has none or lies outside it.
char32_t adobe_cid_char(CidCollection collection, std::uint32_t cid);

// The lowest CID of a character in the collection, so that ASCII finds the proportional Latin
// forms (from CID 1 on) that fonts give half widths; nullopt when the collection lacks it.
std::optional<std::uint32_t> adobe_cid_of(CidCollection collection, char32_t c);

}  // namespace extract::pdf
