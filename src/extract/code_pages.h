// Decoding of the Windows code pages that legacy documents name for their 8-bit text (RTF's
// \ansicpg and font charsets, the compressed pieces of Word binaries) into UTF-8.
//
// Only the code pages the project holds tables for are decoded: 1252 and GBK (936), plus UTF-8
// (65001). Text in any other code page keeps its ASCII characters and loses the rest: a snippet
// with a gap reads better than one full of wrongly decoded letters.
#pragma once

#include <string>
#include <string_view>

namespace extract {

inline constexpr int CP_WESTERN = 1252;
inline constexpr int CP_GBK = 936;
inline constexpr int CP_UTF8 = 65001;

// The character of one Windows-1252 byte: Latin-1, except 0x80-0x9F, which hold the euro sign,
// typographic quotes and dashes and a few letters. The five bytes 1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) give unicode::REPLACEMENT, so a caller can tell them apart and drop them.
char32_t cp1252_char(unsigned char byte);

// `bytes` in Windows code page `code_page`, as UTF-8. 0 (a document's unstated "ANSI" page) reads
// as 1252. Bytes that do not decode are dropped, never replaced by U+FFFD: the undefined 1252
// bytes, invalid GBK or UTF-8, and every non-ASCII byte of another code page (a double-byte
// character of 932, 949, 950 or 1361 is dropped whole, so its ASCII-range trail byte does not
// show up as a stray letter).
std::string decode_code_page(std::string_view bytes, int code_page);

}  // namespace extract
