/*
 * Turns what a PDF font says about its codes (encoding names, glyph names, CIDs, UTF-16BE bytes)
 * into Unicode characters, and characters back into CIDs. For simple fonts, one sorted table of
 * Latin glyphs serves both ways: read by encoding it fills a code-to-name array, which the font's
 * Differences then overwrite, and searched by name it gives the character as UTF-8 text. For CID
 * fonts, the ordering string selects a collection, whose tables are indexed by CID. The way back
 * from character to CID uses sorted lists made from those same tables on first use and kept from
 * then on.
 */
#include "extract/pdf_encodings.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "base/unicode.h"

namespace extract::pdf {
namespace {

// A CID whose character lies beyond the Basic Multilingual Plane, which the 16-bit tables leave
// at 0.
struct BeyondBmp {
  unsigned cid;
  char32_t code_point;
};

#include "adobe_cns1_table.inc"
#include "adobe_gb1_table.inc"
#include "adobe_japan1_table.inc"
#include "adobe_korea1_table.inc"

// The two views of one collection that adobe_cid_char reads together: `chars` is indexed by CID,
// and `beyond` is consulted when the entry there is 0. Neither span owns its data, so the arrays
// behind them have to outlive the table.
struct CidTable {
  std::span<const char16_t> chars;
  std::span<const BeyondBmp> beyond;
};

// The case none, like a value outside the enumerators, gives two empty spans. adobe_cid_char then
// finds each CID out of range and returns 0, so callers need no separate test for an unknown
// collection.
CidTable table_of(CidCollection collection) {
  switch (collection) {
    case CidCollection::gb1:
      return {kAdobeGb1, kAdobeGb1Beyond};
    case CidCollection::cns1:
      return {kAdobeCns1, kAdobeCns1Beyond};
    case CidCollection::japan1:
      return {kAdobeJapan1, kAdobeJapan1Beyond};
    case CidCollection::korea1:
      return {kAdobeKorea1, kAdobeKorea1Beyond};
    case CidCollection::none:
      break;
  }
  return {};
}

// One character of the Latin set that the standard fonts carry: its glyph name, its character,
// and its code in StandardEncoding, MacRomanEncoding and WinAnsiEncoding, in octal as the
// published tables give them; 0 where the encoding lacks the character (no encoding puts a
// glyph at code 0). The rows without codes are names outside the set that real fonts' Differences
// use: ligatures, and the mathematical symbols of Mac Roman that PDF's MacRomanEncoding leaves out.
struct LatinGlyph {
  std::string_view name;
  // Sixteen bits are enough as long as each row's character lies in the Basic Multilingual Plane.
  // No row may hold 0 here, because latin_char returns 0 for a name it does not find.
  char16_t unicode;
  // For example, AE has 0341, 0256 and 0306, which are codes 225, 174 and 198 in the three
  // encodings.
  unsigned char standard;
  unsigned char mac_roman;
  unsigned char win_ansi;
};

// Sorted by name in byte order, for binary search.
constexpr auto kLatinGlyphs = std::to_array<LatinGlyph>({
    {"A", 0x0041, 0101, 0101, 0101},
    {"AE", 0x00C6, 0341, 0256, 0306},
    {"Aacute", 0x00C1, 0, 0347, 0301},
    {"Acircumflex", 0x00C2, 0, 0345, 0302},
    {"Adieresis", 0x00C4, 0, 0200, 0304},
    {"Agrave", 0x00C0, 0, 0313, 0300},
    {"Aring", 0x00C5, 0, 0201, 0305},
    {"Atilde", 0x00C3, 0, 0314, 0303},
    {"B", 0x0042, 0102, 0102, 0102},
    {"C", 0x0043, 0103, 0103, 0103},
    {"Ccedilla", 0x00C7, 0, 0202, 0307},
    {"D", 0x0044, 0104, 0104, 0104},
    {"Delta", 0x2206, 0, 0, 0},
    {"E", 0x0045, 0105, 0105, 0105},
    {"Eacute", 0x00C9, 0, 0203, 0311},
    {"Ecircumflex", 0x00CA, 0, 0346, 0312},
    {"Edieresis", 0x00CB, 0, 0350, 0313},
    {"Egrave", 0x00C8, 0, 0351, 0310},
    {"Eth", 0x00D0, 0, 0, 0320},
    {"Euro", 0x20AC, 0, 0, 0200},
    {"F", 0x0046, 0106, 0106, 0106},
    {"G", 0x0047, 0107, 0107, 0107},
    {"H", 0x0048, 0110, 0110, 0110},
    {"I", 0x0049, 0111, 0111, 0111},
    {"Iacute", 0x00CD, 0, 0352, 0315},
    {"Icircumflex", 0x00CE, 0, 0353, 0316},
    {"Idieresis", 0x00CF, 0, 0354, 0317},
    {"Igrave", 0x00CC, 0, 0355, 0314},
    {"J", 0x004A, 0112, 0112, 0112},
    {"K", 0x004B, 0113, 0113, 0113},
    {"L", 0x004C, 0114, 0114, 0114},
    {"Lslash", 0x0141, 0350, 0, 0},
    {"M", 0x004D, 0115, 0115, 0115},
    {"N", 0x004E, 0116, 0116, 0116},
    {"Ntilde", 0x00D1, 0, 0204, 0321},
    {"O", 0x004F, 0117, 0117, 0117},
    {"OE", 0x0152, 0352, 0316, 0214},
    {"Oacute", 0x00D3, 0, 0356, 0323},
    {"Ocircumflex", 0x00D4, 0, 0357, 0324},
    {"Odieresis", 0x00D6, 0, 0205, 0326},
    {"Ograve", 0x00D2, 0, 0361, 0322},
    {"Omega", 0x2126, 0, 0, 0},
    {"Oslash", 0x00D8, 0351, 0257, 0330},
    {"Otilde", 0x00D5, 0, 0315, 0325},
    {"P", 0x0050, 0120, 0120, 0120},
    {"Q", 0x0051, 0121, 0121, 0121},
    {"R", 0x0052, 0122, 0122, 0122},
    {"S", 0x0053, 0123, 0123, 0123},
    {"Scaron", 0x0160, 0, 0, 0212},
    {"T", 0x0054, 0124, 0124, 0124},
    {"Thorn", 0x00DE, 0, 0, 0336},
    {"U", 0x0055, 0125, 0125, 0125},
    {"Uacute", 0x00DA, 0, 0362, 0332},
    {"Ucircumflex", 0x00DB, 0, 0363, 0333},
    {"Udieresis", 0x00DC, 0, 0206, 0334},
    {"Ugrave", 0x00D9, 0, 0364, 0331},
    {"V", 0x0056, 0126, 0126, 0126},
    {"W", 0x0057, 0127, 0127, 0127},
    {"X", 0x0058, 0130, 0130, 0130},
    {"Y", 0x0059, 0131, 0131, 0131},
    {"Yacute", 0x00DD, 0, 0, 0335},
    {"Ydieresis", 0x0178, 0, 0331, 0237},
    {"Z", 0x005A, 0132, 0132, 0132},
    {"Zcaron", 0x017D, 0, 0, 0216},
    {"a", 0x0061, 0141, 0141, 0141},
    {"aacute", 0x00E1, 0, 0207, 0341},
    {"acircumflex", 0x00E2, 0, 0211, 0342},
    {"acute", 0x00B4, 0302, 0253, 0264},
    {"adieresis", 0x00E4, 0, 0212, 0344},
    {"ae", 0x00E6, 0361, 0276, 0346},
    {"agrave", 0x00E0, 0, 0210, 0340},
    {"ampersand", 0x0026, 046, 046, 046},
    {"approxequal", 0x2248, 0, 0, 0},
    {"aring", 0x00E5, 0, 0214, 0345},
    {"asciicircum", 0x005E, 0136, 0136, 0136},
    {"asciitilde", 0x007E, 0176, 0176, 0176},
    {"asterisk", 0x002A, 052, 052, 052},
    {"at", 0x0040, 0100, 0100, 0100},
    {"atilde", 0x00E3, 0, 0213, 0343},
    {"b", 0x0062, 0142, 0142, 0142},
    {"backslash", 0x005C, 0134, 0134, 0134},
    {"bar", 0x007C, 0174, 0174, 0174},
    {"braceleft", 0x007B, 0173, 0173, 0173},
    {"braceright", 0x007D, 0175, 0175, 0175},
    {"bracketleft", 0x005B, 0133, 0133, 0133},
    {"bracketright", 0x005D, 0135, 0135, 0135},
    {"breve", 0x02D8, 0306, 0371, 0},
    {"brokenbar", 0x00A6, 0, 0, 0246},
    {"bullet", 0x2022, 0267, 0245, 0225},
    {"c", 0x0063, 0143, 0143, 0143},
    {"caron", 0x02C7, 0317, 0377, 0},
    {"ccedilla", 0x00E7, 0, 0215, 0347},
    {"cedilla", 0x00B8, 0313, 0374, 0270},
    {"cent", 0x00A2, 0242, 0242, 0242},
    {"circumflex", 0x02C6, 0303, 0366, 0210},
    {"colon", 0x003A, 072, 072, 072},
    {"comma", 0x002C, 054, 054, 054},
    {"copyright", 0x00A9, 0, 0251, 0251},
    {"currency", 0x00A4, 0250, 0333, 0244},
    {"d", 0x0064, 0144, 0144, 0144},
    {"dagger", 0x2020, 0262, 0240, 0206},
    {"daggerdbl", 0x2021, 0263, 0340, 0207},
    {"degree", 0x00B0, 0, 0241, 0260},
    {"dieresis", 0x00A8, 0310, 0254, 0250},
    {"divide", 0x00F7, 0, 0326, 0367},
    {"dollar", 0x0024, 044, 044, 044},
    {"dotaccent", 0x02D9, 0307, 0372, 0},
    {"dotlessi", 0x0131, 0365, 0365, 0},
    {"dotlessj", 0x0237, 0, 0, 0},
    {"e", 0x0065, 0145, 0145, 0145},
    {"eacute", 0x00E9, 0, 0216, 0351},
    {"ecircumflex", 0x00EA, 0, 0220, 0352},
    {"edieresis", 0x00EB, 0, 0221, 0353},
    {"egrave", 0x00E8, 0, 0217, 0350},
    {"eight", 0x0038, 070, 070, 070},
    {"ellipsis", 0x2026, 0274, 0311, 0205},
    {"emdash", 0x2014, 0320, 0321, 0227},
    {"endash", 0x2013, 0261, 0320, 0226},
    {"equal", 0x003D, 075, 075, 075},
    {"eth", 0x00F0, 0, 0, 0360},
    {"exclam", 0x0021, 041, 041, 041},
    {"exclamdown", 0x00A1, 0241, 0301, 0241},
    {"f", 0x0066, 0146, 0146, 0146},
    {"ff", 0xFB00, 0, 0, 0},
    {"ffi", 0xFB03, 0, 0, 0},
    {"ffl", 0xFB04, 0, 0, 0},
    {"fi", 0xFB01, 0256, 0336, 0},
    {"five", 0x0035, 065, 065, 065},
    {"fl", 0xFB02, 0257, 0337, 0},
    {"florin", 0x0192, 0246, 0304, 0203},
    {"four", 0x0034, 064, 064, 064},
    {"fraction", 0x2044, 0244, 0332, 0},
    {"g", 0x0067, 0147, 0147, 0147},
    {"germandbls", 0x00DF, 0373, 0247, 0337},
    {"grave", 0x0060, 0301, 0140, 0140},
    {"greater", 0x003E, 076, 076, 076},
    {"greaterequal", 0x2265, 0, 0, 0},
    {"guillemotleft", 0x00AB, 0253, 0307, 0253},
    {"guillemotright", 0x00BB, 0273, 0310, 0273},
    {"guilsinglleft", 0x2039, 0254, 0334, 0213},
    {"guilsinglright", 0x203A, 0255, 0335, 0233},
    {"h", 0x0068, 0150, 0150, 0150},
    {"hungarumlaut", 0x02DD, 0315, 0375, 0},
    {"hyphen", 0x002D, 055, 055, 055},
    {"i", 0x0069, 0151, 0151, 0151},
    {"iacute", 0x00ED, 0, 0222, 0355},
    {"icircumflex", 0x00EE, 0, 0224, 0356},
    {"idieresis", 0x00EF, 0, 0225, 0357},
    {"igrave", 0x00EC, 0, 0223, 0354},
    {"infinity", 0x221E, 0, 0, 0},
    {"integral", 0x222B, 0, 0, 0},
    {"j", 0x006A, 0152, 0152, 0152},
    {"k", 0x006B, 0153, 0153, 0153},
    {"l", 0x006C, 0154, 0154, 0154},
    {"less", 0x003C, 074, 074, 074},
    {"lessequal", 0x2264, 0, 0, 0},
    {"logicalnot", 0x00AC, 0, 0302, 0254},
    {"lozenge", 0x25CA, 0, 0, 0},
    {"lslash", 0x0142, 0370, 0, 0},
    {"m", 0x006D, 0155, 0155, 0155},
    {"macron", 0x00AF, 0305, 0370, 0257},
    {"middot", 0x00B7, 0, 0, 0},
    {"minus", 0x2212, 0, 0, 0},
    {"mu", 0x00B5, 0, 0265, 0265},
    {"multiply", 0x00D7, 0, 0, 0327},
    {"n", 0x006E, 0156, 0156, 0156},
    {"nbspace", 0x00A0, 0, 0, 0},
    {"nine", 0x0039, 071, 071, 071},
    {"notequal", 0x2260, 0, 0, 0},
    {"ntilde", 0x00F1, 0, 0226, 0361},
    {"numbersign", 0x0023, 043, 043, 043},
    {"o", 0x006F, 0157, 0157, 0157},
    {"oacute", 0x00F3, 0, 0227, 0363},
    {"ocircumflex", 0x00F4, 0, 0231, 0364},
    {"odieresis", 0x00F6, 0, 0232, 0366},
    {"oe", 0x0153, 0372, 0317, 0234},
    {"ogonek", 0x02DB, 0316, 0376, 0},
    {"ograve", 0x00F2, 0, 0230, 0362},
    {"one", 0x0031, 061, 061, 061},
    {"onehalf", 0x00BD, 0, 0, 0275},
    {"onequarter", 0x00BC, 0, 0, 0274},
    {"onesuperior", 0x00B9, 0, 0, 0271},
    {"ordfeminine", 0x00AA, 0343, 0273, 0252},
    {"ordmasculine", 0x00BA, 0353, 0274, 0272},
    {"oslash", 0x00F8, 0371, 0277, 0370},
    {"otilde", 0x00F5, 0, 0233, 0365},
    {"p", 0x0070, 0160, 0160, 0160},
    {"paragraph", 0x00B6, 0266, 0246, 0266},
    {"parenleft", 0x0028, 050, 050, 050},
    {"parenright", 0x0029, 051, 051, 051},
    {"partialdiff", 0x2202, 0, 0, 0},
    {"percent", 0x0025, 045, 045, 045},
    {"period", 0x002E, 056, 056, 056},
    {"periodcentered", 0x00B7, 0264, 0341, 0267},
    {"perthousand", 0x2030, 0275, 0344, 0211},
    {"pi", 0x03C0, 0, 0, 0},
    {"plus", 0x002B, 053, 053, 053},
    {"plusminus", 0x00B1, 0, 0261, 0261},
    {"product", 0x220F, 0, 0, 0},
    {"q", 0x0071, 0161, 0161, 0161},
    {"question", 0x003F, 077, 077, 077},
    {"questiondown", 0x00BF, 0277, 0300, 0277},
    {"quotedbl", 0x0022, 042, 042, 042},
    {"quotedblbase", 0x201E, 0271, 0343, 0204},
    {"quotedblleft", 0x201C, 0252, 0322, 0223},
    {"quotedblright", 0x201D, 0272, 0323, 0224},
    {"quoteleft", 0x2018, 0140, 0324, 0221},
    {"quoteright", 0x2019, 047, 0325, 0222},
    {"quotesinglbase", 0x201A, 0270, 0342, 0202},
    {"quotesingle", 0x0027, 0251, 047, 047},
    {"r", 0x0072, 0162, 0162, 0162},
    {"radical", 0x221A, 0, 0, 0},
    {"registered", 0x00AE, 0, 0250, 0256},
    {"ring", 0x02DA, 0312, 0373, 0},
    {"s", 0x0073, 0163, 0163, 0163},
    {"scaron", 0x0161, 0, 0, 0232},
    {"section", 0x00A7, 0247, 0244, 0247},
    {"semicolon", 0x003B, 073, 073, 073},
    {"seven", 0x0037, 067, 067, 067},
    {"sfthyphen", 0x00AD, 0, 0, 0},
    {"six", 0x0036, 066, 066, 066},
    {"slash", 0x002F, 057, 057, 057},
    {"space", 0x0020, 040, 040, 040},
    {"sterling", 0x00A3, 0243, 0243, 0243},
    {"summation", 0x2211, 0, 0, 0},
    {"t", 0x0074, 0164, 0164, 0164},
    {"thorn", 0x00FE, 0, 0, 0376},
    {"three", 0x0033, 063, 063, 063},
    {"threequarters", 0x00BE, 0, 0, 0276},
    {"threesuperior", 0x00B3, 0, 0, 0263},
    {"tilde", 0x02DC, 0304, 0367, 0230},
    {"trademark", 0x2122, 0, 0252, 0231},
    {"two", 0x0032, 062, 062, 062},
    {"twosuperior", 0x00B2, 0, 0, 0262},
    {"u", 0x0075, 0165, 0165, 0165},
    {"uacute", 0x00FA, 0, 0234, 0372},
    {"ucircumflex", 0x00FB, 0, 0236, 0373},
    {"udieresis", 0x00FC, 0, 0237, 0374},
    {"ugrave", 0x00F9, 0, 0235, 0371},
    {"underscore", 0x005F, 0137, 0137, 0137},
    {"v", 0x0076, 0166, 0166, 0166},
    {"w", 0x0077, 0167, 0167, 0167},
    {"x", 0x0078, 0170, 0170, 0170},
    {"y", 0x0079, 0171, 0171, 0171},
    {"yacute", 0x00FD, 0, 0, 0375},
    {"ydieresis", 0x00FF, 0, 0330, 0377},
    {"yen", 0x00A5, 0245, 0264, 0245},
    {"z", 0x007A, 0172, 0172, 0172},
    {"zcaron", 0x017E, 0, 0, 0236},
    {"zero", 0x0030, 060, 060, 060},
});
// A row added out of order stops the build here instead of making the binary search in latin_char
// miss names at run time. Byte order puts capitals before small letters, so "AE" comes before
// "Aacute": 'E' is 0x45 and 'a' is 0x61.
static_assert(std::is_sorted(kLatinGlyphs.begin(), kLatinGlyphs.end(),
                             [](const LatinGlyph& a, const LatinGlyph& b) {
                               return a.name < b.name;
                             }));

// Codes that name a glyph a second time: the no-break space of Mac Roman and of Windows, and
// Windows' soft hyphen, are the plain space and hyphen.
struct SecondCode {
  BaseEncoding encoding;
  unsigned char code;
  std::string_view name;
};
// A row of kLatinGlyphs has room for one code per encoding, so the second codes are listed apart.
// In decimal they are 202 for Mac Roman and 160 and 173 for Windows; no row of the main table uses
// those codes in the same encoding.
constexpr SecondCode kSecondCodes[] = {
    {BaseEncoding::mac_roman, 0312, "space"},
    {BaseEncoding::win_ansi, 0240, "space"},
    {BaseEncoding::win_ansi, 0255, "hyphen"},
};

// The glyph's code in `encoding`, or 0 when the encoding lacks it. The return after the switch
// gives the same 0 for a value that is none of the enumerators.
unsigned char code_in(const LatinGlyph& glyph, BaseEncoding encoding) {
  switch (encoding) {
    case BaseEncoding::standard: return glyph.standard;
    case BaseEncoding::mac_roman: return glyph.mac_roman;
    case BaseEncoding::win_ansi: return glyph.win_ansi;
  }
  return 0;
}

// The character of a glyph name in the table, or 0 when the name is not there. The match is exact,
// including case, so "a" and "A" are different glyphs.
char32_t latin_char(std::string_view name) {
  const auto* const it = std::lower_bound(
      kLatinGlyphs.begin(), kLatinGlyphs.end(), name,
      [](const LatinGlyph& glyph, std::string_view key) { return glyph.name < key; });
  // lower_bound stops at the first row not less than the name, which for an unknown name is some
  // later row or the end, so both have to be ruled out.
  return it != kLatinGlyphs.end() && it->name == name ? it->unicode : 0;
}

// Compares ranges directly, so the answer does not depend on the locale, and 'a' to 'f' are
// refused.
bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The value of hexadecimal digits that is_upper_hex accepted.
char32_t hex_value(std::string_view digits) {
  char32_t value = 0;
  // "20AC" goes through 2, 32 and 522 to 8364, which is 0x20AC. The callers here pass four to six
  // digits, so the value stays within 24 bits. Testing against '9' is enough to tell digits from
  // letters, since the letters come after it in ASCII.
  for (const char c : digits) value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
  return value;
}

// True for empty text as well, so callers check the length before they rely on it.
bool all_upper_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_upper_hex);
}

// The text of one component of a glyph name, appended to `out`. Lower-case hexadecimal digits
// are not accepted, as in the glyph naming rules: "uniface" is a name of its own, not U+FACE.
void append_component(std::string_view name, std::string& out) {
  // The table goes first, and the numeric forms below are tried just for names it lacks. A name
  // that fits none of the three adds nothing to `out`.
  if (const char32_t c = latin_char(name)) {
    unicode::append_utf8(out, c);
    return;
  }
  // "uni" followed by one or more groups of exactly four digits, each group a character:
  // "uni00410042" gives "AB". The length test comes first, so "uni" alone is refused, and so is
  // "uni004", whose digits do not fill a group.
  if (name.size() > 3 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0 &&
      all_upper_hex(name.substr(3))) {
    // The characters are gathered apart from `out` so that one bad group drops the whole
    // component: "uni0041D800" adds nothing, not a lone "A", because D800 is a surrogate.
    std::string text;
    for (std::size_t pos = 3; pos < name.size(); pos += 4) {
      const char32_t c = hex_value(name.substr(pos, 4));
      if (!is_text_char(c)) return;
      unicode::append_utf8(text, c);
    }
    out += text;
    return;
  }
  // "u" followed by four to six digits is a single character, which may lie beyond 16 bits:
  // "u1F600" is U+1F600. A malformed "uni" name that falls through to here fails, as 'n' is not a
  // hexadecimal digit.
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && all_upper_hex(name.substr(1))) {
    const char32_t c = hex_value(name.substr(1));
    // Six digits can reach FFFFFF, past the end of Unicode, and four can spell a surrogate, so the
    // value is checked before it is encoded.
    if (is_text_char(c)) unicode::append_utf8(out, c);
  }
}

}  // namespace

// Only these three exact names are recognised. Any other, MacExpertEncoding included, gives
// nullopt and leaves the choice of a base to the caller.
std::optional<BaseEncoding> base_encoding_named(std::string_view name) {
  if (name == "StandardEncoding") return BaseEncoding::standard;
  if (name == "WinAnsiEncoding") return BaseEncoding::win_ansi;
  if (name == "MacRomanEncoding") return BaseEncoding::mac_roman;
  return std::nullopt;
}

// Reads the glyph table by code instead of by name: for win_ansi, the row of AE with its 0306 sets
// entry 198. Codes that no row or second code mentions keep what a new GlyphNames holds.
GlyphNames base_glyph_names(BaseEncoding encoding) {
  GlyphNames names;
  for (const LatinGlyph& glyph : kLatinGlyphs) {
    // 0 marks a glyph the encoding lacks. Without this test each such glyph would be written to
    // entry 0 in turn.
    if (const unsigned char code = code_in(glyph, encoding)) names[code] = glyph.name;
  }
  for (const SecondCode& second : kSecondCodes) {
    if (second.encoding == encoding) names[second.code] = second.name;
  }
  return names;
}

// Applies a /Differences array over names already filled in, so it has to run after the base
// encoding is set. A number sets the current code, and each name after it takes that code and
// moves on by one: [39 /quotesingle 96 /grave /A] sets entries 39, 96 and 97. Elements that are
// neither number nor name are passed over.
void apply_differences(const Array& differences, GlyphNames& names) {
  std::optional<std::int64_t> code;
  for (const Object& element : differences) {
    if (const std::optional<std::int64_t> number = element.integer()) {
      code = number;
    } else if (const std::string* name = element.name()) {
      // Names before the first number have no code and are ignored. A name whose code lies outside
      // the array is not stored but still counts, so in a list that starts at -1 the second name
      // lands on code 0.
      if (code && *code >= 0 && *code < static_cast<std::int64_t>(names.size())) {
        names[static_cast<std::size_t>(*code)] = *name;
      }
      if (code) ++*code;
    }
  }
}

// The text of a whole glyph name. What follows the first dot is a variant suffix and is cut off;
// the rest is split at underscores and the texts of the parts are joined, so "f_f_i.alt" gives
// "ffi". A name such as ".notdef" has nothing before its dot and gives empty text, as does a name
// whose parts are all unknown.
std::string glyph_text(std::string_view glyph_name) {
  const std::string_view base = glyph_name.substr(0, glyph_name.find('.'));
  std::string text;
  // With no further underscore, find returns npos and min turns that into the end of the name. The
  // last part then sets `start` to size + 1, which ends the loop. `start` may equal the size after
  // a trailing underscore; that part is empty and is skipped, as is the gap in "a__b".
  for (std::size_t start = 0; start <= base.size();) {
    const std::size_t end = std::min(base.find('_', start), base.size());
    if (end > start) append_component(base.substr(start, end - start), text);
    start = end + 1;
  }
  return text;
}

// True for Unicode scalar values other than 0: surrogates and numbers above 10FFFF do not stand
// for characters, and 0 is the mark for "no character" in the lookups here.
bool is_text_char(char32_t c) { return c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes the character at byte `pos`. The caller must make sure that at least two bytes are left
// there, since the first unit is read without a check. The result carries the character, the bytes
// it took (2, or 4 for a surrogate pair) and true; an unpaired surrogate gives a default Utf16Char
// instead.
Utf16Char utf16be_at(std::string_view bytes, std::size_t pos) {
  const auto unit_at = [&](std::size_t at) {
    // The bytes go through unsigned char because plain char may be signed: a byte such as 0xD8
    // would otherwise become negative and set the upper bits of the unit.
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 1]));
  };
  const char32_t unit = unit_at(pos);
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 2, true};
  // A high surrogate needs two more bytes, and this test keeps the second read within `bytes`. A
  // low surrogate that comes first fails the comparison and goes to the failure return.
  if (unit <= 0xDBFF && pos + 4 <= bytes.size()) {
    const char32_t low = unit_at(pos + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      // Each half carries ten bits of the offset from 0x10000. For D83D DE00 that is 0x10000 +
      // 0xF400 + 0x200 = 0x1F600.
      return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4, true};
    }
  }
  return {};
}

// Maps the ordering string of a CID font's character collection by exact match. Others, such as
// "Identity", give none, for which adobe_cid_char finds no character and adobe_cid_of no CID.
CidCollection cid_collection(std::string_view ordering) {
  if (ordering == "GB1") return CidCollection::gb1;
  if (ordering == "CNS1") return CidCollection::cns1;
  if (ordering == "Japan1") return CidCollection::japan1;
  if (ordering == "Korea1") return CidCollection::korea1;
  return CidCollection::none;
}

// The character of a CID, or 0 when the CID is past the table or has no character in it.
char32_t adobe_cid_char(CidCollection collection, std::uint32_t cid) {
  const CidTable table = table_of(collection);
  if (cid >= table.chars.size()) return 0;
  // An entry of 0 can mean either "no character" or "beyond 16 bits", so the second list has to be
  // searched before giving up.
  if (const char16_t c = table.chars[cid]) return c;
  for (const BeyondBmp& beyond : table.beyond) {
    if (beyond.cid == cid) return beyond.code_point;
  }
  return 0;
}

namespace {

using CharCids = std::vector<std::pair<char32_t, std::uint32_t>>;

// (character, CID) pairs of a collection sorted, so the lowest CID of a character comes first.
CharCids char_cids(CidCollection collection) {
  CharCids pairs;
  const std::size_t count = table_of(collection).chars.size();
  pairs.reserve(count);
  // Goes through adobe_cid_char rather than the 16-bit table alone, so characters beyond the BMP
  // are in the list too. CIDs without a character are left out, which keeps 0 from ever being a
  // key.
  for (std::uint32_t cid = 0; cid < count; ++cid) {
    if (const char32_t mapped = adobe_cid_char(collection, cid)) pairs.emplace_back(mapped, cid);
  }
  // Pairs compare by character first and by CID second. adobe_cid_of depends on both parts of this
  // order.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Each collection's pairs are built once, on the first font of that collection that needs them.
template <CidCollection collection>
const CharCids& built_char_cids() {
  // Each instance of the template has its own static, so collections are built independently. The
  // language runs the initialisation once even when several threads arrive together, and the
  // reference stays valid for the rest of the program.
  static const CharCids pairs = char_cids(collection);
  return pairs;
}

// Turns the run-time collection into the template argument that built_char_cids needs. A
// collection added to the enumeration needs a case here and in table_of, or it will behave as
// none.
const CharCids& char_cids_of(CidCollection collection) {
  switch (collection) {
    case CidCollection::gb1:
      return built_char_cids<CidCollection::gb1>();
    case CidCollection::cns1:
      return built_char_cids<CidCollection::cns1>();
    case CidCollection::japan1:
      return built_char_cids<CidCollection::japan1>();
    case CidCollection::korea1:
      return built_char_cids<CidCollection::korea1>();
    case CidCollection::none:
      break;
  }
  // A static, because the function returns a reference and a local list would be gone by the time
  // the caller used it.
  static const CharCids none;
  return none;
}

}  // namespace

// The reverse of adobe_cid_char, by binary search. When several CIDs share a character the lowest
// is returned, so going from a CID to its character and back may end at a smaller CID.
std::optional<std::uint32_t> adobe_cid_of(CidCollection collection, char32_t c) {
  const CharCids& by_char = char_cids_of(collection);
  // No pair with this character sorts before {c, 0}, so the search lands on its lowest CID: with
  // pairs (0x41, 34) and (0x41, 264) in the list, looking for (0x41, 0) finds 34.
  const auto it = std::lower_bound(by_char.begin(), by_char.end(), std::pair{c, std::uint32_t{0}});
  // When the character is missing, the search stops at the pair of the next higher character or at
  // the end.
  if (it == by_char.end() || it->first != c) return std::nullopt;
  return it->second;
}

}  // namespace extract::pdf
