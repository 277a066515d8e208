
/*
 * Checks how PDF fonts turn the bytes of a shown string into glyphs with a code, text, a width and
 * a word-space flag, and checks the encoding and CID tables beneath that. Fonts are dictionaries
 * built by hand with short helpers; whatever they refer to sits by number in an in-memory
 * resolver, which is handed to load_font. The table tests load one font per row, call glyphs() on
 * the row's bytes and compare the joined text, the list of widths, or both. Composite rows mostly
 * share one CIDFont layout, so an expected width also shows which range of CIDs a code led to.
 * Referenced objects must be in the resolver before load_font runs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/pdf_encodings.h"
#include "extract/pdf_fonts.h"

namespace {

using namespace extract::pdf;

// ---- objects built by hand ----

Object name(std::string text) { return Object{Name{std::move(text)}}; }
Object str(std::string bytes) { return Object{String{std::move(bytes)}}; }
Object num(double value) { return Object{value}; }
// Separate from num so that a row chooses which numeric type the object is built from. Codes and
// CIDs are built here, fractions such as 667.5 or 0.01 with num.
Object integer(std::int64_t value) { return Object{value}; }
// The generation is fixed at 0. FakeFile looks objects up by number alone, so it has no effect on
// a lookup.
Object ref(std::uint32_t number) { return Object{Ref{number, 0}}; }
Object array(std::vector<Object> items) { return Object{Array(std::move(items))}; }

// Entries go in as they stand, in the order given and with any duplicate keys kept. load_font
// takes a bare Dict, while a dictionary nested as a value has to be an Object, hence this builder
// and dict_object.
Dict dict(std::vector<std::pair<std::string, Object>> entries) {
  Dict made;
  made.entries = std::move(entries);
  return made;
}
Object dict_object(std::vector<std::pair<std::string, Object>> entries) {
  return Object{dict(std::move(entries))};
}

// A file of numbered objects. Streams keep their data here, already decoded.
class FakeFile : public Resolver {
 public:
  // Replaces whatever is already stored under the number. CidWidthArrays relies on this to put a
  // new CIDFont behind the same reference for each row.
  void add(std::uint32_t number, Object object) { objects_[number] = std::move(object); }
  // Adds an object under a number of its own (from 1000 on) and returns a reference to it.
  Object add(Object object) {
    // The number is taken before the object goes in. Each new object makes the map one larger, so
    // the next number differs: with objects 40 and 41 stored, the first call gives 1002 and the
    // second 1003. This holds as long as tests keep their own numbers below 1000.
    const auto number = static_cast<std::uint32_t>(1000 + objects_.size());
    add(number, std::move(object));
    return ref(number);
  }
  void add_stream(std::uint32_t number, std::string data) {
    // The data is stored first because the Stream on the next line is built from the stored entry,
    // not from the argument. A std::map does not move its entries when others are added, so the
    // bytes keep their address until the same number is added again.
    data_[number] = std::move(data);
    objects_[number] = Object{Stream{Dict{}, data_[number]}};
  }

  Object resolve(const Object& object) const override {
    const Object* current = &object;
    // Follows references to references, with a bound so that a cycle ends. A chain of seven
    // references still reaches its object on the eighth pass; an eighth reference uses up the loop
    // and gives the empty object.
    for (int depth = 0; depth < 8; ++depth) {
      const Ref* target = current->ref();
      if (!target) return *current;
      const auto it = objects_.find(target->num);
      // An unknown number is an empty object rather than a failure. The "a missing object" row,
      // whose ToUnicode is ref(99), depends on this.
      if (it == objects_.end()) return Object{};
      current = &it->second;
    }
    return Object{};
  }

  std::optional<std::string> stream_data(const Object& object) const override {
    // resolve returns by value, so the result needs a name here: the stream pointer taken from it
    // points into this local, and the bytes are copied out before it goes.
    const Object resolved = resolve(object);
    const Stream* stream = resolved.stream();
    // An object of another kind, or a missing one, has no stream data. That is nullopt and differs
    // from a stream whose data is empty.
    if (!stream) return std::nullopt;
    return std::string(stream->data);
  }

 private:
  std::map<std::uint32_t, Object> objects_;
  std::map<std::uint32_t, std::string> data_;
};

// A glyph without text adds nothing, so the joined string does not show how many glyphs there
// were. Tests that care about the count compare the size or the widths as well.
std::string text_of(const std::vector<Glyph>& glyphs) {
  std::string text;
  for (const Glyph& glyph : glyphs) text += glyph.text;
  return text;
}

// Gives one entry per glyph, so comparing the vector also checks how many codes the bytes were
// split into. The comparison is exact equality of doubles, with no tolerance.
std::vector<double> widths_of(const std::vector<Glyph>& glyphs) {
  std::vector<double> widths;
  for (const Glyph& glyph : glyphs) widths.push_back(glyph.width);
  return widths;
}

// ---- encodings and glyph names ----

TEST(PdfEncodings, BaseEncodingsNameTheirGlyphs) {
  struct Case {
    BaseEncoding encoding;
    unsigned char code;
    std::string_view text;
  };
  const Case cases[] = {
      {BaseEncoding::standard, 'A', "A"},
      {BaseEncoding::standard, 0x27, "’"},  // quoteright, where the others have quotesingle
      {BaseEncoding::standard, 0x60, "‘"},
      {BaseEncoding::standard, 0xA4, "⁄"},  // fraction
      {BaseEncoding::standard, 0xAE, "ﬁ"},
      {BaseEncoding::standard, 0xE1, "Æ"},
      {BaseEncoding::standard, 0xF5, "ı"},
      {BaseEncoding::standard, 0xC4, "˜"},
      {BaseEncoding::standard, 0x80, ""},
      {BaseEncoding::standard, 0xE9, "Ø"},
      {BaseEncoding::win_ansi, 0x27, "'"},
      {BaseEncoding::win_ansi, 0x80, "€"},
      {BaseEncoding::win_ansi, 0x81, ""},
      {BaseEncoding::win_ansi, 0x93, "“"},
      {BaseEncoding::win_ansi, 0x9F, "Ÿ"},
      {BaseEncoding::win_ansi, 0xA0, " "},
      {BaseEncoding::win_ansi, 0xAD, "-"},
      {BaseEncoding::win_ansi, 0xE9, "é"},
      {BaseEncoding::win_ansi, 0xFF, "ÿ"},
      {BaseEncoding::mac_roman, 0x80, "Ä"},
      {BaseEncoding::mac_roman, 0x8E, "é"},
      {BaseEncoding::mac_roman, 0xA5, "•"},
      {BaseEncoding::mac_roman, 0xCA, " "},
      {BaseEncoding::mac_roman, 0xD5, "’"},
      {BaseEncoding::mac_roman, 0xDB, "¤"},  // currency, as PDF defines the code
      {BaseEncoding::mac_roman, 0xAD, ""},   // notequal is no part of the PDF encoding
      {BaseEncoding::mac_roman, 0xFF, "ˇ"},
  };
  for (const Case& c : cases) {
    // Text is found in two steps, from code to glyph name and from name to text, and each row
    // checks both. A code with no glyph has to come out as empty text, as 0x81 does in WinAnsi.
    const GlyphNames names = base_glyph_names(c.encoding);
    // The code and the encoding are printed as integers, since an unsigned char would appear in
    // the message as a raw byte.
    EXPECT_EQ(glyph_text(names[c.code]), c.text)
        << static_cast<int>(c.encoding) << " code " << int{c.code} << " " << names[c.code];
  }
  // Each encoding agrees with ASCII on the letters and digits.
  for (const BaseEncoding encoding :
       {BaseEncoding::standard, BaseEncoding::win_ansi, BaseEncoding::mac_roman}) {
    const GlyphNames names = base_glyph_names(encoding);
    for (const char c : std::string_view("09AZaz")) {
      // The cast matters for any character above 0x7F, where a signed char would give a negative
      // index. The characters used here are all ASCII.
      EXPECT_EQ(glyph_text(names[static_cast<unsigned char>(c)]), std::string(1, c));
    }
  }
  EXPECT_EQ(base_encoding_named("WinAnsiEncoding"), BaseEncoding::win_ansi);
  EXPECT_EQ(base_encoding_named("MacRomanEncoding"), BaseEncoding::mac_roman);
  EXPECT_EQ(base_encoding_named("StandardEncoding"), BaseEncoding::standard);
  // An encoding name without a table gives nullopt, not a default, which leaves the choice of
  // fallback to the caller.
  EXPECT_EQ(base_encoding_named("MacExpertEncoding"), std::nullopt);
}

TEST(PdfEncodings, GlyphNamesGiveText) {
  struct Case {
    std::string_view name;
    std::string_view text;
  };
  // The rows fix the rules for names. What follows a dot is dropped, so "a.sc" reads as "a" and
  // ".notdef" as nothing. Underscores separate components whose texts are joined. "uni" takes
  // whole groups of four upper-case hex digits, so "uni4E2D6587" is two characters. "u" takes one
  // longer number: "u12" is too short and "u110000" lies past U+10FFFF, the last code point.
  const Case cases[] = {
      {"A", "A"},
      {"eacute", "é"},
      {"Euro", "€"},
      {"quotedblleft", "“"},
      {"germandbls", "ß"},
      {"ffi", "ﬃ"},
      {"uni4E2D", "中"},
      {"uni4E2D6587", "中文"},
      {"uni4e2d", ""},       // lower-case digits make no uni name
      {"uni4E2", ""},        // nor does a partial group
      {"uniD800", ""},       // surrogates are no characters
      {"u1F600", "😀"},
      {"u4E2D", "中"},
      {"u110000", ""},
      {"u12", ""},
      {"a.sc", "a"},
      {"uni4E2D.vert", "中"},
      {"f_f_i", "ffi"},
      {"T_h", "Th"},
      {"f_uni4E2D.alt", "f中"},
      {"f_nonsense_i", "fi"},  // an unknown component adds nothing, the others still count
      {".notdef", ""},
      {"g123", ""},
      {"", ""},
      {"_", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph_text(c.name), c.text) << c.name;
}

TEST(PdfEncodings, DifferencesReplaceNamesFromEachNumber) {
  struct Case {
    std::string_view name;
    Array differences;
    std::vector<std::pair<unsigned char, std::string_view>> expected;
  };
  // A number sets the next code, and each name takes that code and moves on by one. In the first
  // row 65 gives B to 65 and C to 66, while 67 keeps its WinAnsi name C. Counting goes on through
  // codes that cannot be stored: after 255 the name "lost" falls on 256, and after -1 the name
  // "gone" falls on -1, so "first" lands on 0. A skipped object uses up no code, so r still gets
  // 3.
  const std::vector<Case> cases = {
      {"names count up from a number",
       {integer(65), name("B"), name("C"), integer(200), name("uni4E2D")},
       {{65, "B"}, {66, "C"}, {67, "C"}, {200, "uni4E2D"}, {201, "Eacute"}}},
      {"a later number restarts", {integer(1), name("a"), integer(1), name("b")}, {{1, "b"}}},
      {"names before any number are ignored", {name("x"), integer(2), name("y")},
       {{0, ""}, {2, "y"}}},
      {"codes past 255 and below 0 are ignored",
       {integer(255), name("z"), name("lost"), integer(-1), name("gone"), name("first")},
       {{255, "z"}, {0, "first"}}},
      {"other objects are skipped", {integer(3), str("q"), name("r")}, {{3, "r"}}},
  };
  for (const Case& c : cases) {
    GlyphNames names = base_glyph_names(BaseEncoding::win_ansi);
    // Makes code 0 empty whatever the base table holds there. The row with a name before any
    // number can then expect "" and would show a name wrongly stored at 0.
    names[0].clear();
    apply_differences(c.differences, names);
    for (const auto& [code, expected] : c.expected) {
      EXPECT_EQ(names[code], expected) << c.name << ": code " << int{code};
    }
  }
}

TEST(PdfEncodings, AdobeCollectionCidsAndCharacters) {
  // Lines of /usr/share/poppler/cidToUnicode/Adobe-<ordering>: CID n is on line n + 1.
  using extract::pdf::CidCollection;
  struct Case {
    CidCollection collection;
    std::uint32_t cid;
    char32_t c;
  };
  const Case cases[] = {
      {CidCollection::gb1, 1, U' '},         // line 2: 0020
      {CidCollection::gb1, 34, U'A'},        // line 35: 0041
      {CidCollection::gb1, 1841, U'关'},     // line 1842: 5173
      {CidCollection::gb1, 2359, U'开'},     // line 2360: 5f00
      {CidCollection::gb1, 4287, U'于'},     // line 4288: 4e8e
      {CidCollection::gb1, 4442, U'展'},     // line 4443: 5c55
      {CidCollection::gb1, 4559, U'中'},     // line 4560: 4e2d
      {CidCollection::gb1, 22048, U'\U00020087'},  // line 22049: 20087, beyond the BMP
      {CidCollection::cns1, 34, U'A'},
      {CidCollection::cns1, 4221, U'臺'},    // line 4222: 81fa
      {CidCollection::cns1, 5956, U'灣'},    // line 5957: 7063
      {CidCollection::cns1, 14000, U'\U000200CC'},  // line 14001: 200cc
      {CidCollection::japan1, 34, U'A'},
      {CidCollection::japan1, 3284, U'日'},  // line 3285: 65e5
      {CidCollection::japan1, 3722, U'本'},  // line 3723: 672c
      {CidCollection::japan1, 7641, U'\U00028CDD'},  // line 7642: 28cdd
      {CidCollection::korea1, 34, U'A'},
      {CidCollection::korea1, 3296, U'한'},  // line 3297: d55c
      {CidCollection::korea1, 1204, U'국'},  // line 1205: ad6d
  };
  // Each pair is checked in both directions, because widths and text need opposite lookups:
  // Identity-H codes are CIDs that need a character, while codes of a Unicode CMap are characters
  // that need a CID to find their width.
  for (const Case& c : cases) {
    EXPECT_EQ(adobe_cid_char(c.collection, c.cid), c.c) << c.cid;
    EXPECT_EQ(adobe_cid_of(c.collection, c.c), c.cid) << c.cid;
  }
  // One CID is a different character in each collection.
  EXPECT_NE(adobe_cid_char(CidCollection::gb1, 4559), adobe_cid_char(CidCollection::japan1, 4559));
  for (const CidCollection collection : {CidCollection::gb1, CidCollection::cns1,
                                         CidCollection::japan1, CidCollection::korea1}) {
    // The two directions report a miss differently. CID to character gives 0, both for CID 0 and
    // for a number past the end of the table, and character to CID gives nullopt, so a miss cannot
    // be taken for CID 0.
    EXPECT_EQ(adobe_cid_char(collection, 0), 0u);
    EXPECT_EQ(adobe_cid_char(collection, 1000000), 0u);
    EXPECT_EQ(adobe_cid_of(collection, U'😀'), std::nullopt);
  }
  EXPECT_EQ(adobe_cid_char(CidCollection::none, 34), 0u);
  EXPECT_EQ(adobe_cid_of(CidCollection::none, U'A'), std::nullopt);
  // The argument is the Ordering string of a CIDSystemInfo dictionary, without "Adobe-". An
  // ordering that is none of the four collections gives none, for which both lookups above find
  // nothing.
  EXPECT_EQ(extract::pdf::cid_collection("Japan1"), CidCollection::japan1);
  EXPECT_EQ(extract::pdf::cid_collection("Identity"), CidCollection::none);
}

// ---- simple fonts ----

struct SimpleCase {
  std::string_view name;
  Dict font;
  std::string bytes;
  std::string text;
};

TEST(PdfFonts, SimpleFontsReadTheirEncodings) {
  FakeFile file;
  // Differences without a BaseEncoding, reached through ref(10) in the table below. Code 1 becomes
  // f_i and code 2 uni4E2D, while x keeps its name from the base encoding, so the bytes 01 02 78
  // read "fi中x".
  file.add(10, dict_object({{"Type", name("Encoding")},
                            {"Differences", array({integer(1), name("f_i"), name("uni4E2D")})}}));
  // The quote 0x27 tells the encodings apart: Standard reads it as ’ and WinAnsi as '. A TrueType
  // font with no Encoding, or with an unknown name, falls back to WinAnsi, but one whose Encoding
  // dictionary lacks a BaseEncoding starts from Standard, so "A'" with Z at 0x41 gives "Z’".
  const std::vector<SimpleCase> cases = {
      {"Type1 without encoding is Standard",
       dict({{"Subtype", name("Type1")}, {"BaseFont", name("Helvetica")}}), "it's\xAE", "it’sﬁ"},
      {"TrueType without encoding is WinAnsi", dict({{"Subtype", name("TrueType")}}),
       "\x93Hi\x94", "“Hi”"},
      {"named encoding",
       dict({{"Subtype", name("Type1")}, {"Encoding", name("MacRomanEncoding")}}), "caf\x8E",
       "café"},
      {"unknown encoding name falls back",
       dict({{"Subtype", name("TrueType")}, {"Encoding", name("Nonsense")}}), "\x80", "€"},
      {"differences over WinAnsi",
       dict({{"Subtype", name("TrueType")},
             {"Encoding", dict_object({{"BaseEncoding", name("WinAnsiEncoding")},
                                       {"Differences", array({integer(0x41), name("bullet"),
                                                              name("a.sc")})}})}}),
       "AB\x80", "•a€"},
      {"differences over Standard by default",
       dict({{"Subtype", name("TrueType")},
             {"Encoding", dict_object({{"Differences", array({integer(0x41), name("Z")})}})}}),
       "A'", "Z’"},
      {"encoding by reference", dict({{"Subtype", name("Type1")}, {"Encoding", ref(10)}}),
       "\x01\x02x", "fi中x"},
      {"Type3 names", dict({{"Subtype", name("Type3")},
                           {"Encoding", dict_object({{"Differences", array({integer(1),
                            name("g1"), name("H"), name("i")})}})}}),
       "\x02\x01\x03", "Hi"},
      {"no subtype reads WinAnsi", dict({}), "caf\xE9", "café"},
  };
  for (const SimpleCase& c : cases) {
    const std::unique_ptr<Font> font = load_font(c.font, file);
    // An ASSERT, because the next line uses the pointer.
    ASSERT_NE(font, nullptr) << c.name;
    const std::vector<Glyph> glyphs = font->glyphs(c.bytes);
    // In a simple font every byte is one glyph, with or without text. The Type3 row shows three
    // bytes but gives "Hi", since the name g1 at code 1 has no text.
    EXPECT_EQ(glyphs.size(), c.bytes.size()) << c.name;
    EXPECT_EQ(text_of(glyphs), c.text) << c.name;
  }
}

TEST(PdfFonts, ToUnicodeComesBeforeTheEncoding) {
  FakeFile file;
  // The map covers three codes of the string 01 41 42 63. 01 becomes 中 and A becomes B; B maps to
  // U+0000, which counts as no mapping, so it keeps the encoding's B; c is not listed and stays c.
  // The result is "中BBc".
  file.add_stream(5, "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "2 beginbfchar <01> <4E2D> <41> <0042> endbfchar\n"
                     "1 beginbfchar <42> <0000> endbfchar\n");
  file.add(6, name("Identity-H"));
  struct Case {
    std::string_view name;
    Object to_unicode;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Codes the map leaves out, or maps to nothing, keep the encoding's text.
      {"stream", ref(5), "中BBc"},
      {"a name maps nothing", name("Identity-H"), "ABc"},
      {"a reference to a name", ref(6), "ABc"},
      {"a missing object", ref(99), "ABc"},
  };
  for (const Case& c : cases) {
    const Dict font = dict({{"Subtype", name("TrueType")}, {"ToUnicode", c.to_unicode}});
    // The literal is split because A, B and c are hex digits and would otherwise be read as part
    // of the \x01 escape. The font is a temporary destroyed at the end of this statement, so the
    // glyphs must not refer to anything inside it.
    std::vector<Glyph> glyphs = load_font(font, file)->glyphs("\x01" "ABc");
    EXPECT_EQ(text_of(glyphs), c.text) << c.name;
  }
}

TEST(PdfFonts, SimpleFontWidths) {
  FakeFile file;
  file.add(7, dict_object({{"MissingWidth", integer(333)}}));
  file.add(8, array({integer(600), integer(700)}));
  struct Case {
    std::string_view name;
    Dict font;
    std::string bytes;
    std::vector<double> widths;
  };
  // Widths[i] belongs to code FirstChar + i. In the first row A and B take 722 and 667.5; C meets
  // a name instead of a number, D is past the array and @ is before FirstChar, so all three get
  // MissingWidth. With FirstChar -1 the second entry belongs to code 0. The INT64_MIN and
  // INT64_MAX rows need a range check before the arithmetic, which could overflow. Type3 widths go
  // through FontMatrix into thousandths: 50 × 0.01 × 1000 = 500.
  const std::vector<Case> cases = {
      {"FirstChar and Widths, MissingWidth outside",
       dict({{"Subtype", name("TrueType")}, {"FirstChar", integer(65)},
             {"Widths", array({integer(722), num(667.5), name("bad")})},
             {"FontDescriptor", ref(7)}}),
       "ABCD@", {722, 667.5, 333, 333, 333}},
      {"no MissingWidth is zero",
       dict({{"Subtype", name("Type1")}, {"FirstChar", integer(32)},
             {"Widths", array({integer(278)})}}),
       " !", {278, 0}},
      {"widths by reference",
       dict({{"Subtype", name("Type1")}, {"FirstChar", integer(48)}, {"Widths", ref(8)}}),
       "01", {600, 700}},
      {"FirstChar below zero",
       dict({{"Subtype", name("Type1")}, {"FirstChar", integer(-1)},
             {"Widths", array({integer(1), integer(2)})}}),
       std::string("\0", 1), {2}},
      {"FirstChar far out of range",
       dict({{"Subtype", name("Type1")}, {"FirstChar", integer(INT64_MIN)},
             {"Widths", array({integer(1), integer(2)})}}),
       "A", {0}},
      {"FirstChar past every code",
       dict({{"Subtype", name("Type1")}, {"FirstChar", integer(INT64_MAX)},
             {"Widths", array({integer(1), integer(2)})}}),
       "A", {0}},
      {"standard font without Widths",
       dict({{"Subtype", name("Type1")}, {"BaseFont", name("Times-Roman")}}), "a b", {500, 250,
       500}},
      {"Courier is fixed pitch", dict({{"Subtype", name("Type1")},
                                       {"BaseFont", name("Courier-Bold")}}),
       "a b", {600, 600, 600}},
      {"Type3 glyph space scaled by FontMatrix",
       dict({{"Subtype", name("Type3")},
             {"FontMatrix", array({num(0.01), integer(0), integer(0), num(0.01), integer(0),
                                   integer(0)})},
             {"FirstChar", integer(1)}, {"Widths", array({integer(50), integer(25)})}}),
       "\x01\x02", {500, 250}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widths_of(load_font(c.font, file)->glyphs(c.bytes)), c.widths) << c.name;
  }
}

// PDF applies word spacing to the single-byte code 32 only. A longer code does not count even if
// its value is 32 or it draws a blank, so the flag depends on how many bytes the code took, not on
// its text.
TEST(PdfFonts, WordSpaceIsTheOneByteSpace) {
  FakeFile file;
  const std::vector<Glyph> simple =
      load_font(dict({{"Subtype", name("Type1")}}), file)->glyphs("a b");
  ASSERT_EQ(simple.size(), 3u);
  EXPECT_FALSE(simple[0].word_space);
  EXPECT_TRUE(simple[1].word_space);
  EXPECT_EQ(simple[1].code, 32u);

  // The font has no DescendantFonts, yet it must load and split the bytes by the CMap: one byte
  // each for "a" and the space, two for A1 A1.
  const std::vector<Glyph> gbk =
      load_font(dict({{"Subtype", name("Type0")}, {"Encoding", name("GBK-EUC-H")}}), file)
          ->glyphs("a \xA1\xA1");
  ASSERT_EQ(gbk.size(), 3u);
  EXPECT_TRUE(gbk[1].word_space);
  EXPECT_FALSE(gbk[2].word_space);  // the ideographic space is two bytes

  // The bytes form the two-byte codes 0020 and 2020. The first has the value 32 and both contain
  // the byte 20, but neither is a one-byte code. The length is passed because the data starts with
  // a NUL, where a plain literal would end.
  const std::vector<Glyph> identity =
      load_font(dict({{"Subtype", name("Type0")}, {"Encoding", name("Identity-H")}}), file)
          ->glyphs(std::string("\x00\x20\x20\x20", 4));
  ASSERT_EQ(identity.size(), 2u);
  EXPECT_FALSE(identity[0].word_space);
  EXPECT_FALSE(identity[1].word_space);
  EXPECT_EQ(identity[1].code, 0x2020u);
}

// ---- composite fonts ----

// A CIDFont of an Adobe collection with widths /DW 1000 /W [1 95 500 4559 [900]]: half widths
// for the proportional Latin CIDs, and one for 中 in Adobe-GB1.
Object cid_font(FakeFile& file, std::string_view ordering) {
  // /W mixes two forms: "1 95 500" gives CIDs 1 to 95 the width 500, and "4559 [900]" lists widths
  // from CID 4559 on. DW is not written, so other CIDs get the default of 1000. The numbers are
  // the same for every ordering, so 中 is 900 wide only in GB1; 4559 is another character
  // elsewhere. The font is stored in the file and returned as a reference, as DescendantFonts
  // expects.
  return file.add(dict_object(
      {{"Type", name("Font")},
       {"Subtype", name("CIDFontType0")},
       {"CIDSystemInfo", dict_object({{"Registry", str("Adobe")},
                                      {"Ordering", str(std::string(ordering))},
                                      {"Supplement", integer(5)}})},
       {"W", array({integer(1), integer(95), integer(500), integer(4559),
                    array({integer(900)})})}}));
}

// A Type0 font with this encoding over such a CIDFont.
Dict type0(FakeFile& file, Object encoding, std::string_view ordering,
           std::optional<Object> to_unicode = std::nullopt) {
  std::vector<std::pair<std::string, Object>> entries = {
      {"Type", name("Font")},
      {"Subtype", name("Type0")},
      {"Encoding", std::move(encoding)},
      {"DescendantFonts", array({cid_font(file, ordering)})}};
  // Without a map the key is left out altogether, so these fonts have no ToUnicode entry rather
  // than an empty one.
  if (to_unicode) entries.emplace_back("ToUnicode", *to_unicode);
  return dict(std::move(entries));
}

struct CompositeCase {
  std::string_view name;
  Dict font;
  std::string bytes;
  std::string text;
  // One width per code, including codes that have no text. A row with more widths than characters
  // therefore expects a code that is read but shows nothing.
  std::vector<double> widths;
};

// The rows are built before this function runs, and building them adds their CIDFonts to the same
// file, so every reference can be resolved by the time a font is loaded.
void expect_composite(const FakeFile& file, const std::vector<CompositeCase>& cases) {
  for (const CompositeCase& c : cases) {
    const std::vector<Glyph> glyphs = load_font(c.font, file)->glyphs(c.bytes);
    EXPECT_EQ(text_of(glyphs), c.text) << c.name;
    EXPECT_EQ(widths_of(glyphs), c.widths) << c.name;
  }
}

TEST(PdfFonts, PredefinedChineseCMaps) {
  FakeFile file;
  // 关于开展教师培训的通知 in GBK, then " 2024" in single bytes.
  const std::string notice =
      "\xB9\xD8\xD3\xDA\xBF\xAA\xD5\xB9\xBD\xCC\xCA\xA6\xC5\xE0\xD1\xB5\xB5\xC4\xCD\xA8\xD6\xAA"
      " 2024";
  // Eleven two-byte characters at the default 1000, then the space and four digits at 500. The 500
  // shows that single bytes were turned into GB1 CIDs in the run 1 to 95 before the width was
  // looked up.
  const std::vector<double> notice_widths = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                             1000, 1000, 1000, 500,  500,  500,  500,  500};
  // Bytes are first cut into codes, then each code gets a text and a width. A2 E3 is a code
  // without text and keeps its width of 1000, whereas FF and a lead byte at the end of the string
  // make no glyph at all. In the UTF-16 row D840 DC87 join into U+20087, which is CID 22048 and
  // has the default width, and 4E2D becomes CID 4559 with 900.
  expect_composite(
      file,
      {
          {"GBK-EUC-H", type0(file, name("GBK-EUC-H"), "GB1"), notice,
           "关于开展教师培训的通知 2024", notice_widths},
          {"GBK-EUC-V reads alike", type0(file, name("GBK-EUC-V"), "GB1"), notice,
           "关于开展教师培训的通知 2024", notice_widths},
          {"GB-EUC-H", type0(file, name("GB-EUC-H"), "GB1"), "\xD6\xD0", "中", {900}},
          // An undecodable pair is still one code; a byte outside the codespace is none.
          {"GBK pair without a character", type0(file, name("GBKp-EUC-H"), "GB1"),
           "\xA2\xE3\xFF" "A", "A", {1000, 500}},
          {"GB 18030 four-byte code taken whole", type0(file, name("GBK2K-H"), "GB1"),
           "\x81\x30\x81\x30" "A", "A", {1000, 500}},
          {"lead byte cut off", type0(file, name("GBK-EUC-H"), "GB1"), "A\xB9", "A", {500}},
          {"UniGB-UCS2-H", type0(file, name("UniGB-UCS2-H"), "GB1"),
           std::string("\x4E\x2D\x00\x41", 4), "中A", {900, 500}},
          {"UniGB-UTF16-V with a surrogate pair", type0(file, name("UniGB-UTF16-V"), "GB1"),
           "\xD8\x40\xDC\x87\x4E\x2D", "\U00020087中", {1000, 900}},
          {"UTF-16 lone surrogate has no text", type0(file, name("UniGB-UTF16-H"), "GB1"),
           std::string("\xDC\x00\x4E\x2D", 4), "中", {1000, 900}},
          // The other collections' Unicode CMaps find widths by their collection's CIDs too.
          {"UniJIS-UCS2-H", type0(file, name("UniJIS-UCS2-H"), "Japan1"),
           std::string("\x65\xE5\x00\x41", 4), "日A", {1000, 500}},
          {"UniKS-UTF16-V", type0(file, name("UniKS-UTF16-V"), "Korea1"),
           std::string("\xD5\x5C\x00\x41", 4), "한A", {1000, 500}},
          {"UniCNS-UCS2-H", type0(file, name("UniCNS-UCS2-H"), "CNS1"),
           std::string("\x81\xFA\x00\x41", 4), "臺A", {1000, 500}},
      });
}

TEST(PdfFonts, VerticalCMapsWriteTopToBottom) {
  FakeFile file;
  // This stream and the next differ only in WMode, so the embedded rows show that the direction is
  // read from the CMap's own data, where there is no name ending in V to go by.
  file.add_stream(40, "/WMode 1 def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n");
  file.add_stream(41, "/WMode 0 def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n");
  const struct {
    const char* what;
    Object encoding;
    bool vertical;
  } cases[] = {
      {"Identity-V", name("Identity-V"), true},
      {"Identity-H", name("Identity-H"), false},
      {"GBK-EUC-V", name("GBK-EUC-V"), true},
      {"UniJIS-UCS2-V", name("UniJIS-UCS2-V"), true},
      {"UniKS-UCS2-H", name("UniKS-UCS2-H"), false},
      {"embedded, WMode 1", ref(40), true},
      {"embedded, WMode 0", ref(41), false},
      {"JIS V", name("V"), true},
      {"JIS H", name("H"), false},
      {"90ms-RKSJ-V", name("90ms-RKSJ-V"), true},
  };
  for (const auto& c : cases) {
    // Every row uses a Japan1 descendant, even with GBK or Korean encodings, so the direction can
    // come only from the Encoding entry.
    EXPECT_EQ(load_font(type0(file, c.encoding, "Japan1"), file)->vertical(), c.vertical) << c.what;
  }
  // A simple font has no CMap and so always writes horizontally.
  EXPECT_FALSE(load_font(dict({{"Subtype", name("Type1")}}), file)->vertical());
}

TEST(PdfFonts, IdentityAndEmbeddedCMaps) {
  FakeFile file;
  // Maps 0003 to 教, 0004 to U+0000, which counts as no text, and the range 0010 to 0011 to 一 and
  // 丁, counting up from 4E00.
  file.add_stream(30,
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                  "2 beginbfchar <0003> <6559> <0004> <0000> endbfchar\n"
                  "1 beginbfrange <0010> <0011> <4E00> endbfrange\n");
  // Codes 00-7F are one byte and 8000-FFFF two; the ranges lead to Adobe-GB1 CIDs.
  file.add_stream(31, "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> def\n"
                      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
                      "1 begincidrange <20> <7E> 1 endcidrange\n"
                      "1 begincidchar <8001> 4559 endcidchar\n");
  // With Identity-H the code is the CID: 11CF is 4559 and 0022 is 34. In the embedded CMap, A (41)
  // lies in the range from 20 and becomes 41 - 20 + 1 = 22 in hex, CID 34; 8001 becomes 4559; the
  // last 80 lacks its second byte and is dropped. Under the Identity ordering CIDs have widths but
  // no characters: 0060 is CID 96, just past the 500 run, and the odd byte after it gives nothing.
  expect_composite(
      file,
      {
          // 中 is CID 4559 and 关 CID 1841 (lines 4560 and 1842 of the Adobe-GB1 table).
          {"Identity-H with GB1 CIDs",
           type0(file, name("Identity-H"), "GB1"),
           std::string("\x11\xCF\x07\x31\x00\x22", 6),
           "中关A",
           {900, 1000, 500}},
          {"Identity-V with GB1 CIDs",
           type0(file, name("Identity-V"), "GB1"),
           "\x11\xCF",
           "中",
           {900}},
          {"Identity-H with a ToUnicode map",
           type0(file, name("Identity-H"), "Identity", ref(30)),
           std::string("\x00\x03\x00\x10\x00\x11\x00\x04", 8),
           "教一丁",
           {500, 500, 500, 500}},
          // Codes the map leaves out fall back to the CIDs' characters.
          {"ToUnicode over GB1 CIDs",
           type0(file, name("Identity-H"), "GB1", ref(30)),
           std::string("\x00\x03\x11\xCF", 4),
           "教中",
           {500, 900}},
          // 日 is Japan1 CID 3284, 한 Korea1 CID 3296, 臺 CNS1 CID 4221; each has 'A' at 34.
          {"Identity-H with Japan1 CIDs",
           type0(file, name("Identity-H"), "Japan1"),
           std::string("\x0C\xD4\x00\x22", 4),
           "日A",
           {1000, 500}},
          {"Identity-V with Korea1 CIDs",
           type0(file, name("Identity-V"), "Korea1"),
           std::string("\x0C\xE0\x00\x22", 4),
           "한A",
           {1000, 500}},
          {"Identity-H with CNS1 CIDs",
           type0(file, name("Identity-H"), "CNS1"),
           std::string("\x10\x7D\x00\x22", 4),
           "臺A",
           {1000, 500}},
          {"another ordering: widths without text",
           type0(file, name("Identity-H"), "Identity"),
           std::string("\x11\xCF\x00\x22\x00\x60\x01", 7),
           "",
           {900, 500, 1000}},
          {"embedded CMap", type0(file, ref(31), "GB1"), "A\x80\x01z\x80", "A中z", {500, 900, 500}},
          {"unknown predefined CMap",
           type0(file, name("CNS-EUC-H"), "CNS1"),
           "\xC4\xA1",
           "",
           {1000}},
          {"no encoding reads as Identity-H",
           dict({{"Subtype", name("Type0")}, {"DescendantFonts", array({cid_font(file, "GB1")})}}),
           "\x11\xCF",
           "中",
           {900}},
      });
}

// Row-and-cell CMaps use 7-bit bytes and the EUC forms set the high bit of both: 한 is 47 51 in
// KSC-H and C7 D1 in KSC-EUC-H, and 中 is 56 50 in GB-H where GB-EUC-H has D6 D0.
TEST(PdfFonts, PredefinedNationalCMaps) {
  // A pair outside the JIS rows, 24 80, is passed over with no glyph, so only あ has a width. A
  // name that is no known CMap still takes the two bytes as one code and gives it the default
  // width without text. Half-width katakana are one byte in Shift-JIS and two in EUC-JP, yet are
  // 1000 wide in both, as their CIDs lie outside 1 to 95.
  FakeFile file;
  // The character sets' own CMaps, decoded through their code pages; widths by the
  // collection's CIDs of the characters (ASCII 500, the others the default 1000, 中 900).
  expect_composite(
      file,
      {
          {"JIS X 0208 rows and cells",
           type0(file, name("H"), "Japan1"),
           "\x24\x22\x24\x24",
           "あい",
           {1000, 1000}},
          {"JIS pair outside its rows",
           type0(file, name("V"), "Japan1"),
           "\x24\x80\x24\x22",
           "あ",
           {1000}},
          {"EUC-JP with half-width katakana",
           type0(file, name("EUC-H"), "Japan1"),
           "\xA4\xA2"
           "A"
           "\x8E\xB1",
           "あAｱ",
           {1000, 500, 1000}},
          {"Shift-JIS",
           type0(file, name("90ms-RKSJ-H"), "Japan1"),
           "\x88\x9F"
           "A"
           "\xB1",
           "亜Aｱ",
           {1000, 500, 1000}},
          {"KS X 1001 rows and cells",
           type0(file, name("KSC-H"), "Korea1"),
           "\x47\x51",
           "한",
           {1000}},
          {"EUC-KR",
           type0(file, name("KSC-EUC-H"), "Korea1"),
           "\xC7\xD1"
           "A",
           "한A",
           {1000, 500}},
          {"Unified Hangul Code beyond EUC-KR",
           type0(file, name("KSCms-UHC-H"), "Korea1"),
           "\x81\x41",
           "갂",
           {1000}},
          {"Big Five",
           type0(file, name("ETen-B5-V"), "CNS1"),
           "\xBB\x4F"
           "A",
           "臺A",
           {1000, 500}},
          {"GB 2312 rows and cells", type0(file, name("GB-H"), "GB1"), "\x56\x50", "中", {900}},
          {"lead byte cut off", type0(file, name("90ms-RKSJ-H"), "Japan1"), "A\x88", "A", {500}},
          // The character sets' variants read by the same bytes.
          {"a vendor's JIS rows and cells",
           type0(file, name("Add-V"), "Japan1"),
           "\x24\x22",
           "あ",
           {1000}},
          {"Hong Kong Big Five", type0(file, name("HKscs-B5-H"), "CNS1"), "\xBB\x4F", "臺", {1000}},
          {"a name that is no CMap's",
           type0(file, name("Foo-H"), "Japan1"),
           "\x24\x22",
           "",
           {1000}},
      });
}

// Each descendant has the ordering Identity, which gives CIDs no characters, so any text in these
// rows must come from the ToUnicode entry. The widths still come from the codes as CIDs, whatever
// the map says.
TEST(PdfFonts, ToUnicodeForms) {
  FakeFile file;
  // A map that writes code points as cidrange and cidchar instead of bfrange and bfchar.
  file.add_stream(60,
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                  "1 begincidrange <4E00> <4EFF> 19968 endcidrange\n"
                  "1 begincidchar <0041> 66 endcidchar\n");
  // A map that leaves the CIDs of a collection to that collection's Unicode CMap.
  file.add_stream(61,
                  "/Adobe-Korea1-UCS2 usecmap\n"
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                  "1 beginbfchar <0001> <0031> endbfchar\n");
  // The name resembles a collection's map but does not end in UCS2, so it selects no collection
  // and the code 0CE0 gets no text.
  file.add_stream(62, "/Adobe-Japan1-Foo usecmap\n");
  // A broken font's map that gives the missing glyph, CID 0, a character.
  file.add_stream(63,
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                  "2 beginbfchar <0000> <4F5B> <0001> <5C71> endbfchar\n");
  // In the first row 19968 is 4E00 in hex, so 4E2D maps to itself, 中; 0041 maps to 66, which is B,
  // and 0042 is not mapped. The name Identity-H is honoured here as UTF-16, with the lone
  // surrogate D800 giving no text, though on the simple font earlier it maps nothing. With
  // usecmap, the map's own entry gives "1" for 0001, and 0CE0 falls through to Korea1. CID 0 stays
  // without text but keeps its width.
  expect_composite(file, {
                             {"code points as CIDs",
                              type0(file, name("Identity-H"), "Identity", ref(60)),
                              std::string("\x4E\x2D\x00\x41\x00\x42", 6),
                              "中B",
                              {1000, 500, 500}},
                             {"/Identity-H: codes are UTF-16",
                              type0(file, name("Identity-H"), "Identity", name("Identity-H")),
                              std::string("\x30\x6E\xD8\x00\x00\x41", 6),
                              "のA",
                              {1000, 1000, 500}},
                             {"another name maps nothing",
                              type0(file, name("Identity-H"), "Identity", name("Foo")),
                              std::string("\x30\x6E", 2),
                              "",
                              {1000}},
                             // 한 is Korea1 CID 3296 (0CE0).
                             {"usecmap names the collection",
                              type0(file, name("Identity-H"), "Identity", ref(61)),
                              std::string("\x0C\xE0\x00\x01", 4),
                              "한1",
                              {1000, 500}},
                             {"the missing glyph shows nothing whatever the map says",
                              type0(file, name("Identity-H"), "Identity", ref(63)),
                              std::string("\x00\x00\x00\x01\x00\x00", 6),
                              "山",
                              {1000, 500, 1000}},
                             {"usecmap of no Unicode CMap",
                              type0(file, name("Identity-H"), "Identity", ref(62)),
                              std::string("\x0C\xE0", 2),
                              "",
                              {1000}},
                         });
}

TEST(PdfFonts, CidWidthArrays) {
  FakeFile file;
  // The width list for the row that nests an array by reference: starting at CID 1, it gives 3 to
  // CID 1 and 4 to CID 2.
  file.add(40, array({integer(3), integer(4)}));
  struct Case {
    std::string_view name;
    Object cid_font;
    std::vector<double> widths;  // of CIDs 1 to 6
  };
  // In "both forms" 2 [10 20.5] sets CIDs 2 and 3, and 5 6 30 sets 5 and 6; 1 and 4 keep the
  // default. The backward run 4 2 7 sets nothing, but its three numbers are still used up, so 1
  // [9] is read correctly after it. The huge run must not be stored CID by CID, as it spans four
  // billion of them. A run starting at -5 is dropped whole, even its part from 1 to 3.
  const std::vector<Case> cases = {
      {"default DW", dict_object({}), {1000, 1000, 1000, 1000, 1000, 1000}},
      {"DW", dict_object({{"DW", integer(800)}}), {800, 800, 800, 800, 800, 800}},
      {"both forms", dict_object({{"W", array({integer(2), array({integer(10), num(20.5)}),
                                              integer(5), integer(6), integer(30)})}}),
       {1000, 10, 20.5, 1000, 30, 30}},
      {"nested array by reference", dict_object({{"W", array({integer(1), ref(40)})}}),
       {3, 4, 1000, 1000, 1000, 1000}},
      {"run ending before it starts",
       dict_object({{"W", array({integer(4), integer(2), integer(7), integer(1),
                                 array({integer(9)})})}}),
       {9, 1000, 1000, 1000, 1000, 1000}},
      {"malformed tail ignored",
       dict_object({{"DW", integer(700)},
                    {"W", array({integer(1), integer(2), integer(3), name("x"), integer(5)})}}),
       {3, 3, 700, 700, 700, 700}},
      {"huge run", dict_object({{"W", array({integer(0), integer(4000000000), integer(250)})}}),
       {250, 250, 250, 250, 250, 250}},
      {"negative CIDs ignored", dict_object({{"W", array({integer(-5), integer(3), integer(1)})}}),
       {1000, 1000, 1000, 1000, 1000, 1000}},
      {"descendant is no dictionary", integer(3), {1000, 1000, 1000, 1000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    // Overwrites object 41 with this row's CIDFont, so it has to happen before load_font follows
    // ref(41).
    file.add(41, c.cid_font);
    const Dict font = dict({{"Subtype", name("Type0")},
                            {"Encoding", name("Identity-H")},
                            {"DescendantFonts", array({ref(41)})}});
    // Octal escapes for the two-byte codes 0001 to 0006, which Identity-H takes as CIDs 1 to 6.
    // The length is needed because the data contains NUL bytes.
    const std::string bytes("\0\1\0\2\0\3\0\4\0\5\0\6", 12);
    EXPECT_EQ(widths_of(load_font(font, file)->glyphs(bytes)), c.widths) << c.name;
  }
}

// Loading must finish even though following DescendantFonts leads back to the same dictionary, and
// broken CMap data must leave a font that can still split bytes into codes.
TEST(PdfFonts, HostileFontsStillLoad) {
  FakeFile file;
  // The descendant names the Type0 font itself, and the ToUnicode and encoding streams are
  // not CMaps at all.
  file.add(50, dict_object({{"Subtype", name("Type0")},
                            {"Encoding", ref(51)},
                            {"ToUnicode", ref(51)},
                            {"DescendantFonts", array({ref(50)})}}));
  file.add_stream(51, "\xFF\xFE not a cmap [[[[ <<");
  // load_font takes a dictionary, not a reference, so the object is resolved first. It stays in a
  // local because dict() points into it.
  const Object self = file.resolve(ref(50));
  const std::vector<Glyph> glyphs = load_font(*self.dict(), file)->glyphs("\x12\x34\x56");
  ASSERT_EQ(glyphs.size(), 1u);  // two-byte codes without a codespace; the odd byte is none
  EXPECT_EQ(glyphs[0].code, 0x1234u);
  EXPECT_EQ(glyphs[0].text, "");
  // Neither W nor DW is present anywhere, so the width is the default of 1000.
  EXPECT_EQ(glyphs[0].width, 1000);
}

}  // namespace
