
/*
 * Feeds small CMap programs, the PostScript-like tables that give meaning to the character codes
 * of a PDF font, to parse_cmap and questions the result in three ways: how its codespace cuts
 * bytes into codes, what text a code stands for, and which CID it selects. The helpers wrap a
 * test's sections in the usual frame, so a case holds just the part it is about. Later tests turn
 * to damaged programs, very large ranges and the limits on what is kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/pdf_cmap.h"

namespace {

using extract::pdf::CharCode;
using extract::pdf::CMap;
using extract::pdf::parse_cmap;

// The codes that a CMap's codespace cuts a string into, written "41" for a valid one-byte code
// and "!FF" for bytes that form no code.
std::string split_all(const CMap& cmap, std::string_view bytes) {
  // The loop moves on by the length of each split, so it ends only if code_at gives at least one
  // byte, for invalid input too. Two hex digits are written per byte, which keeps leading zeros: a
  // two-byte code 0041 differs from a one-byte 41. A code of four bytes needs eight digits, well
  // within the buffer.
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const extract::pdf::CodeSplit split = cmap.code_at(bytes, pos);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%0*X", 2 * split.code.length, split.code.value);
    if (!out.empty()) out += ' ';
    out += (split.valid ? "" : "!") + std::string(hex);
    pos += split.code.length;
  }
  return out;
}

// The ranges go in as written, in pairs of low and high bound. An empty string leaves the section
// without a range, which is how the fallback to two bytes is reached.
std::string codespace(std::string_view ranges) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "1 begincodespacerange\n" + std::string(ranges) + "\nendcodespacerange\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

TEST(PdfCMap, SplitsCodesByTheCodespace) {
  struct Case {
    std::string_view name;
    std::string ranges;
    std::string bytes;
    std::string codes;
  };
  // Some byte strings are split before "A" because a hex escape takes every hex digit after it:
  // "\x20A" would be read as one escape. The string with a zero byte gives its length for the same
  // reason a C string could not hold it. At the end of the input a skipped piece is no longer than
  // what is left, so a two-byte codespace still yields "!20" for a single byte.
  const Case cases[] = {
      {"one and two bytes, as GBK", "<00> <80> <8140> <FEFE>", "A\x81\x40\xB9\xD8z",
       "41 8140 B9D8 7A"},
      // Each byte must lie in its own bounds: 9020 lies between 8140 and FEFE as a number, but
      // its second byte is below 40. Unmatched bytes take the shortest length, one here.
      {"bounds are per byte", "<00> <80> <8140> <FEFE>", "\x90\x20" "A", "!90 20 41"},
      {"byte outside every range", "<00> <80> <8140> <FEFE>", "\xFF" "A", "!FF 41"},
      {"lead byte cut off", "<00> <80> <8140> <FEFE>", "A\x81", "41 !81"},
      {"two-byte codespace skips two", "<8140> <FEFE>", "  \x81\x40", "!2020 8140"},
      {"shortest length at the end", "<8140> <FEFE>", "\x81\x40\x20", "8140 !20"},
      {"three and four bytes", "<00> <7F> <800000> <8FFFFF> <90000000> <9FFFFFFF>",
       "\x81\x02\x03\x91\x02\x03\x04" "A", "810203 91020304 41"},
      {"the shortest match wins", "<00> <FF> <0000> <FFFF>", "AB", "41 42"},
      {"no codespace: two bytes", "", std::string("\x4E\x2D\x00", 3), "4E2D !00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_all(parse_cmap(codespace(c.ranges)), c.bytes), c.codes) << c.name;
  }
}

// A ToUnicode program with the usual frame around the given sections.
std::string to_unicode(std::string_view sections) {
  // The codespace here has two-byte codes, yet cases below look up codes of one and four bytes
  // through the same frame: text() answers from the mappings and does not ask whether the
  // codespace holds the code.
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
         std::string(sections) +
         "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// A code is its value together with its length in bytes, and a text of nullopt says that the code
// must have no mapping, which is not the same as an empty text.
struct LookupCase {
  std::string_view name;
  std::string sections;
  CharCode code;
  std::optional<std::string> text;
};

void expect_lookups(const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    const CMap cmap = parse_cmap(to_unicode(c.sections));
    EXPECT_EQ(cmap.text(c.code), c.text)
        << c.name << ": code " << c.code.value << "/" << int{c.code.length};
  }
}

TEST(PdfCMap, MapsCodesToText) {
  const std::string digits = "1 beginbfrange <0030> <0039> <0030> endbfrange\n";
  // A range adds the code's offset to the last character of its destination: with the prefix, 12 -
  // 10 = 2 turns 0061 into 0063, so "Ac". Surrogate pairs advance as one character, D835 DC00
  // being U+1D400 and its neighbour U+1D401. In the nested case the inner range ends at 11, so
  // code 12 falls back to the outer one: 41 + 12 = 53, the letter S. The glyph name fi gives the
  // single ligature character, unlike the two letters of the array case.
  expect_lookups({
      {"bfchar", "1 beginbfchar <0041> <0041> endbfchar", {0x41, 2}, "A"},
      {"bfchar CJK", "2 beginbfchar <0001> <4E2D> <0002> <6587> endbfchar", {2, 2}, "文"},
      {"bfrange start", digits, {0x30, 2}, "0"},
      {"bfrange end", digits, {0x39, 2}, "9"},
      {"bfrange past its end", digits, {0x3A, 2}, std::nullopt},
      {"bfrange across byte boundaries",
       "1 beginbfrange <0000> <FFFF> <0000> endbfrange", {0x6587, 2}, "文"},
      {"bfrange with a prefix", "1 beginbfrange <0010> <0012> <00410061> endbfrange",
       {0x12, 2}, "Ac"},
      {"bfrange array", "1 beginbfrange <0001> <0003> [<0066> <00660069> <4E2D>] endbfrange",
       {2, 2}, "fi"},
      {"bfrange array shorter than the range",
       "1 beginbfrange <0001> <0009> [<0066> <0067>] endbfrange", {3, 2}, std::nullopt},
      {"surrogate pair", "1 beginbfchar <0005> <D83DDE00> endbfchar", {5, 2}, "😀"},
      {"surrogate pair advanced by a range",
       "1 beginbfrange <0010> <0019> <D835DC00> endbfrange", {0x11, 2}, "𝐁"},
      {"ligature", "1 beginbfchar <0006> <006600660069> endbfchar", {6, 2}, "ffi"},
      {"lone surrogate skipped", "1 beginbfchar <0007> <D8000041DC00> endbfchar", {7, 2}, "A"},
      {"empty destination maps nothing", "1 beginbfchar <0008> <0000> endbfchar", {8, 2},
       std::nullopt},
      {"glyph name destination", "1 beginbfchar <0009> /fi endbfchar", {9, 2}, "ﬁ"},
      {"one-byte destination", "1 beginbfchar <000A> <20> endbfchar", {10, 2}, " "},
      {"later mapping wins", digits + "1 beginbfchar <0035> <2605> endbfchar", {0x35, 2}, "★"},
      {"earlier mapping stays around it", digits + "1 beginbfchar <0035> <2605> endbfchar",
       {0x36, 2}, "6"},
      {"nested ranges", "2 beginbfrange <0000> <00FF> <0041> <0010> <0011> <0030> endbfrange",
       {0x12, 2}, "S"},
  });
}

TEST(PdfCMap, CodeLengthsAreKeptApart) {
  // The value 41 is mapped twice, once as one byte and once as two, and neither mapping may
  // replace the other.
  const std::string both = "1 beginbfchar <41> <0042> endbfchar 1 beginbfchar <0041> <4E2D>"
                           " endbfchar";
  const std::string wide = "1 beginbfchar <0041> <4E2D> endbfchar";
  expect_lookups({
      {"one byte", both, {0x41, 1}, "B"},
      {"two bytes", both, {0x41, 2}, "中"},
      // A simple font's codes are one byte; its map may still write them as two.
      {"other length by value", wide, {0x41, 1}, "中"},
  });
}

TEST(PdfCMap, SkipsMalformedParts) {
  // A bad entry costs itself and not the sections after it: a section without its end keyword, or
  // one with a source left unpaired, still lets the next be read. In the last case DBFF DFFF is
  // U+10FFFF, the highest code point, so code 1 would need 110000 and has no text.
  expect_lookups({
      {"range ends before it starts", "1 beginbfrange <0030> <0020> <0041> endbfrange",
       {0x25, 2}, std::nullopt},
      {"range bounds of two lengths", "1 beginbfrange <30> <0039> <0041> endbfrange", {0x30, 1},
       std::nullopt},
      {"source longer than four bytes", "1 beginbfchar <0000000041> <0041> endbfchar",
       {0x41, 4}, std::nullopt},
      {"number as destination", "1 beginbfchar <0041> 65 endbfchar", {0x41, 2}, std::nullopt},
      {"missing end keyword",
       "2 beginbfchar <0001> <0041>\n1 beginbfchar <0002> <0042> endbfchar", {2, 2}, "B"},
      {"entry after an odd object",
       "1 beginbfchar <0001> <0041> <0002> endbfchar 1 beginbfchar <0003> <0043> endbfchar",
       {3, 2}, "C"},
      {"code past the last character", "1 beginbfrange <00000000> <FFFFFFFF> <DBFFDFFF>"
       " endbfrange", {1, 4}, std::nullopt},
  });
  EXPECT_EQ(parse_cmap("").text({0x41, 1}), std::nullopt);
  EXPECT_EQ(parse_cmap("\xFF garbage ] >> << 1 beginbfchar <01>").text({1, 1}), std::nullopt);
  // A program cut off after an entry keeps what it has.
  EXPECT_EQ(parse_cmap("1 beginbfchar <01> <0041> <02>").text({1, 1}), "A");
}

TEST(PdfCMap, HugeRangesStayRanges) {
  // Ranges over the full four-byte space would be far too many entries to store one by one, so
  // they must be held by their bounds. Code 10 gives 41 + 10 = 51, the letter Q, and text ends
  // where the sum passes 10FFFF. The first CID range just fits, as FFFFFFF0 + 7 = FFFFFFF7.
  const CMap cmap = parse_cmap(to_unicode(
      "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange\n"
      "2 begincidrange <00000000> <FFFFFFF0> 7 <00000000> <FFFFFFFF> 7 endcidrange\n"));
  EXPECT_EQ(cmap.text({0x10, 4}), "Q");
  EXPECT_EQ(cmap.text({0x10FFFF - 0x41, 4}), "\U0010FFFF");
  EXPECT_EQ(cmap.text({0xFFFFFFFF, 4}), std::nullopt);
  EXPECT_EQ(cmap.cid({0xFFFFFFF0, 4}), 0xFFFFFFF7u);
  // CIDs past 2^32 - 1 drop the whole range.
  EXPECT_EQ(cmap.cid({0xFFFFFFFF, 4}), std::nullopt);
}

TEST(PdfCMap, MapsCodesToCids) {
  // Inside a range the CID is the start plus the offset: 41 - 20 + 1 = 34 in decimal, and B0A2 is
  // one past 3632. Code 8141 lies beside the single mapping of 8140 and so still gets its own
  // value from the wide range.
  const CMap cmap = parse_cmap(
      "1 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
      "1 begincidrange <0000> <FFFF> 0 endcidrange\n"  // later mappings cut into it
      "2 begincidrange <20> <7E> 1 <B0A1> <B0FE> 3632 endcidrange\n"
      "1 begincidchar <8140> 9000 endcidchar\n");
  struct Case {
    CharCode code;
    std::optional<std::uint32_t> cid;
  };
  const Case cases[] = {
      // Unlike text, CIDs are never looked up at another length: 7F is no two-byte code.
      {{0x20, 1}, 1}, {{0x41, 1}, 34}, {{0x7F, 1}, std::nullopt}, {{0xB0A1, 2}, 3632},
      {{0xB0A2, 2}, 3633}, {{0x8140, 2}, 9000}, {{0x8141, 2}, 0x8141},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmap.cid(c.code), c.cid) << c.code.value;
  }
  EXPECT_EQ(cmap.text({0x41, 1}), std::nullopt);  // CIDs are no text
}

TEST(PdfCMap, BoundsWhatItKeeps) {
  // A destination array with more elements than the budget of single mappings keeps the first.
  std::string elements;
  for (std::size_t i = 0; i < extract::pdf::CMAP_MAX_CHARS + 10; ++i) elements += "<41>";
  const CMap many = parse_cmap(to_unicode("1 beginbfrange <00000000> <00FFFFFF> [" + elements +
                                          "] endbfrange"));
  // The elements are assigned from code 0 upwards, so the last one within the budget has the code
  // CMAP_MAX_CHARS - 1.
  const auto last_kept = static_cast<std::uint32_t>(extract::pdf::CMAP_MAX_CHARS - 1);
  EXPECT_EQ(many.text({last_kept, 4}), "A");
  EXPECT_EQ(many.text({last_kept + 1, 4}), std::nullopt);

  // Mappings past the first CMAP_MAX_BYTES bytes are never read.
  const std::string padding(extract::pdf::CMAP_MAX_BYTES, ' ');
  const std::string late = "1 beginbfchar <0001> <0041> endbfchar";
  // Dropping 100 spaces leaves room for the 37 bytes of the mapping before the limit. With the
  // full padding it begins exactly at the limit and is not seen.
  EXPECT_EQ(parse_cmap(padding.substr(100) + late).text({1, 2}), "A");
  EXPECT_EQ(parse_cmap(padding + late).text({1, 2}), std::nullopt);

  // Destinations are cut at CMAP_MAX_DESTINATION units.
  std::string long_destination;
  for (std::size_t i = 0; i < extract::pdf::CMAP_MAX_DESTINATION + 5; ++i) {
    // One UTF-16 unit per step, so the limit in units equals the number of letters expected below.
    long_destination += "0061";
  }
  const std::optional<std::string> text =
      parse_cmap(to_unicode("1 beginbfchar <01> <" + long_destination + "> endbfchar"))
          .text({1, 1});
  EXPECT_EQ(text, std::string(extract::pdf::CMAP_MAX_DESTINATION, 'a'));
}

}  // namespace
