// Decoding of the Windows code pages that legacy documents name for their 8-bit text (RTF's
// \ansicpg and font charsets, the compressed pieces of Word binaries) into UTF-8.
//
// Only the code pages the project holds tables for are decoded: 1252, the East Asian double-byte
// pages GBK (936), Shift-JIS (932), Unified Hangul (949) and Big5 (950), plus UTF-8 (65001). Text
// in any other code page keeps its ASCII characters and loses the rest: a snippet with a gap reads
// better than one full of wrongly decoded letters.
#pragma once

#include <string>
#include <string_view>

namespace extract {

inline constexpr int CP_WESTERN = 1252;
inline constexpr int CP_SHIFT_JIS = 932;
inline constexpr int CP_GBK = 936;
inline constexpr int CP_HANGUL = 949;
inline constexpr int CP_BIG5 = 950;
inline constexpr int CP_UTF8 = 65001;

// The character of one Windows-1252 byte: Latin-1, except 0x80-0x9F, which hold the euro sign,
// typographic quotes and dashes and a few letters. The five bytes 1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) give unicode::REPLACEMENT, so a caller can tell them apart and drop them.
char32_t cp1252_char(unsigned char byte);

// Whether `byte` starts a two-byte character in `code_page` (the double-byte pages above and
// Johab, 1361), so that whoever cuts text into characters keeps the pair together.
bool is_lead_byte(int code_page, unsigned char byte);

// `bytes` in Windows code page `code_page`, as UTF-8. 0 (a document's unstated "ANSI" page) reads
// as 1252. Bytes that do not decode are dropped, never replaced by U+FFFD: the undefined 1252
// bytes, invalid UTF-8 or double-byte text, user-defined double-byte characters, and every
// non-ASCII byte of a page without a table. A pair of lead and trail bytes that does not decode
// goes whole, so its ASCII-range trail byte does not show up as a stray letter; a lead byte before
// a byte that cannot be a trail goes alone. GBK follows its own decoder (unicode::decode_gbk).
std::string decode_code_page(std::string_view bytes, int code_page);

}  // namespace extract
