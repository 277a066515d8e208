// Unicode text services shared by every module: UTF-8 coding, character properties and case
// mapping. The property tables are generated from one Unicode database at build time, so the
// Linux and Windows builds answer every question identically.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace unicode {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// ---- UTF-8 ----

bool valid_utf8(std::string_view text);
// Strict decoding (no overlongs, no surrogates, nothing above U+10FFFF). Returns false and
// leaves `out` unspecified when the text is not valid UTF-8.
bool decode_utf8(std::string_view text, std::u32string& out);
// Lenient decoding: every maximal invalid subpart (a stray byte, or a sequence cut short) becomes
// one U+FFFD, the way Python's 'replace' error handler does.
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// The text with every invalid subpart replaced by U+FFFD, as to_u32 does.
std::string sanitize_utf8(std::string_view text);
std::size_t code_point_count(std::string_view utf8);

// One step of decoding at text[pos] (pos < size): a valid character, or an invalid maximal
// subpart (length at least 1, code_point U+FFFD) with valid false.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(std::string_view text, std::size_t pos);

// ---- GBK ----

// Decodes GBK (code page 936 as Python's "gbk" codec reads it). A byte or pair that is not
// GBK is skipped and decoding resumes at the next byte.
std::u32string decode_gbk(std::string_view bytes);

// ---- character properties (as Python's str methods define them) ----

bool is_space(char32_t c);       // str.isspace
bool is_alpha(char32_t c);       // str.isalpha
int decimal_value(char32_t c);   // 0..9 for str.isdecimal characters, -1 otherwise
int display_width(char32_t c);   // 2 for East Asian wide and full-width, 0 for combining marks, else 1
std::size_t display_width(std::string_view utf8);

// ---- case mapping (full mappings; lower() applies the final-sigma rule) ----

std::u32string to_lower(std::u32string_view text);
std::u32string to_upper(std::u32string_view text);
std::string lower(std::string_view utf8);
std::string upper(std::string_view utf8);

// ---- trimming and splitting by is_space ----

std::string_view strip(std::string_view utf8);
std::string_view lstrip(std::string_view utf8);
std::string_view rstrip(std::string_view utf8);
// The runs between spaces, none of them empty.
std::vector<std::string> split_on_spaces(std::string_view utf8);

}  // namespace unicode
