
/*
 * Runs PDF stream decoding over hand-made bytes, zlib output and fixture files, and compares the
 * result with known plain data. Small helpers build the input: one compresses, one packs integers
 * into bytes, and one parses dictionary text into the Dict that names the filters. Most checks go
 * through decode, which supplies an empty object table and a private budget; tests that need
 * indirect objects or the remaining budget call decode_stream directly. An optional without a
 * value means the stream was refused, while damaged or cut data is expected to yield the part that
 * came before the damage.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "extract/pdf_filters.h"

#include "pdf_describe.h"

namespace {

using extract::pdf::decode_stream;
using extract::pdf::Dict;
using extract::pdf::Object;

const std::string kFixtures = std::string(QL_FIXTURES) + "/pdf/";

// Binary mode keeps the bytes as stored. A failed open is recorded by EXPECT_TRUE but does not
// stop the test, so the caller then goes on with an empty string.
std::string read_fixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Indirect objects by number, for parameters that a file keeps elsewhere.
struct Objects final : extract::pdf::Resolver {
  // Maps an object number to PDF source text, which resolve parses afresh on each lookup.
  std::map<std::uint32_t, std::string> text;
  // Returns a direct object unchanged and looks a reference up by its number alone. A number not
  // in the table gives a default Object rather than a failure. One step is followed: if the parsed
  // text is itself a reference, it comes back as a reference.
  Object resolve(const Object& object) const override {
    const auto* ref = object.ref();
    if (ref == nullptr) return object;
    const auto found = text.find(ref->num);
    return found == text.end() ? Object{} : pdf_describe::parse(found->second);
  }
  std::optional<std::string> stream_data(const Object&) const override { return std::nullopt; }
};

// The text must parse to a dictionary, because the pointer from dict() is dereferenced unchecked.
// Returning by value copies the Dict out before the temporary Object that holds it is destroyed.
Dict dict_of(std::string_view text) { return *pdf_describe::parse(text).dict(); }

// The budget is taken by value, so what decode_stream spends is lost when this returns. Tests that
// look at the remaining budget must call decode_stream themselves. Objects{} is empty, so no
// indirect reference can be found through this helper.
std::optional<std::string> decode(std::string_view data, std::string_view dict,
                                  std::uint64_t budget = extract::Budget{}.decoded) {
  return decode_stream(data, dict_of(dict), Objects{}, budget);
}

// Compresses in one call. The sign and size of window_bits choose the wrapper, by zlib's
// convention: 15 gives a zlib header and checksum, -15 a raw stream with neither, and 15 + 16 a
// gzip wrapper.
std::string deflate(std::string_view data, int window_bits = MAX_WBITS) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for these settings, so a single Z_FINISH call has
  // enough room and must end with Z_STREAM_END. The spare space is cut off afterwards using
  // total_out.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // This function's own name hides zlib's deflate from ordinary lookup. The global one is still
  // found through the type of &zs, by argument-dependent lookup, and the string_view overload
  // cannot accept a pointer to z_stream.
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Lets tests write bytes as 0 to 255 even where char is signed; a plain char list would reject 250
// as a narrowing conversion.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

const std::string kText = "BT /F1 12 Tf 72 712 Td (Quarterly plan for grade seven) Tj ET\n";

TEST(PdfFilters, FlateAcceptsWhatWritersProduce) {
  const std::string zlib_data = deflate(kText);
  struct Case {
    std::string_view label;
    std::string data;
    // No value means refused, which differs from an empty result: no data at all decodes to "",
    // while text that is not deflate gives no value.
    std::optional<std::string> expected;
  };
  // Dropping six bytes in the cut case removes the four-byte zlib checksum and the last two bytes
  // of compressed data, so the end of the stream itself is missing.
  const Case cases[] = {
      {"zlib", zlib_data, kText},
      {"raw deflate, no header", deflate(kText, -MAX_WBITS), kText},
      {"gzip", deflate(kText, MAX_WBITS + 16), kText},
      {"bytes after the end", zlib_data + "\r\n\r\n", kText},
      {"cut off: keeps what inflated", zlib_data.substr(0, zlib_data.size() - 6),
       kText.substr(0, kText.size() - 2)},
      {"no data", "", ""},
      {"not deflate at all", "plain text, not compressed", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = decode(c.data, "<</Filter /FlateDecode>>");
    // The label's first three letters select this looser check, so renaming that case would switch
    // it to the exact comparison below. kText has 62 bytes and the expected value 60, so at least
    // 30 must come out.
    if (c.expected && c.label.substr(0, 3) == "cut") {
      // How far a cut stream inflates depends on where its blocks end; never past the cut.
      ASSERT_TRUE(out) << c.label;
      // If the output were longer than kText, substr would stop at its end and the comparison
      // would fail, so this also catches extra bytes.
      EXPECT_EQ(kText.substr(0, out->size()), *out) << c.label;
      EXPECT_GE(out->size(), c.expected->size() / 2) << c.label;
      continue;
    }
    EXPECT_EQ(out, c.expected) << c.label;
  }
}

TEST(PdfFilters, FlateKeepsWhatCameBeforeDamage) {
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "line " + std::to_string(i) + "\n";
  std::string data = deflate(long_text);
  // Flipping bits in the middle leaves the header and the first half of the compressed data
  // intact, so there is good text to keep before the fault.
  data[data.size() / 2] ^= 0x55;
  const std::optional<std::string> out = decode(data, "<</Filter /FlateDecode>>");
  ASSERT_TRUE(out);
  EXPECT_LT(out->size(), long_text.size());
  // Also demands at least 1000 bytes of output, since a shorter result would give a shorter substr
  // and compare unequal.
  EXPECT_EQ(long_text.substr(0, 1000), out->substr(0, 1000));
}

TEST(PdfFilters, PngPredictorsUndoEachRowTag) {
  // Three columns of one byte; each row names its own predictor. Expected values worked out
  // by hand from the row above and the byte to the left.
  const std::string rows = bytes({0, 10, 20, 30,      // none
                                  1, 5, 1, 1,         // sub: 5 6 7
                                  2, 1, 1, 1,         // up: 6 7 8
                                  3, 4, 4, 4,         // average: 7 11 13
                                  4, 1, 1, 1,         // paeth: 8 12 14
                                  1, 250, 10, 0,      // sub wraps: 250 4 4
                                  9, 1, 2, 3,         // unknown tag: as stored
                                  2, 1, 1});          // a short last row: 2 3
  // Average row: the first byte is 4 + (0 + 6) / 2 = 7, the next 4 + (7 + 7) / 2 = 11, the last 4
  // + (11 + 8) / 2 = 13, rounding down. Paeth row, second byte: left 8, above 11, above-left 7
  // give 8 + 11 - 7 = 12; 11 is nearest, so 1 + 11 = 12.
  const std::string expected = bytes({10, 20, 30, 5, 6, 7, 6, 7, 8, 7, 11, 13, 8, 12, 14, 250,
                                      4, 4, 1, 2, 3, 2, 3});
  // Predictors 10, 12 and 15 must give the same output, because the tag at the start of each row
  // decides, not the number in the dictionary. The third entry spells out one colour and eight
  // bits, which pins those as the defaults for the other two.
  for (const char* parms : {"<</Predictor 12 /Columns 3>>", "<</Predictor 15 /Columns 3>>",
                            "<</Predictor 10 /Columns 3 /Colors 1 /BitsPerComponent 8>>"}) {
    EXPECT_EQ(decode(deflate(rows), std::string("<</Filter /FlateDecode /DecodeParms ") + parms +
                                        ">>"),
              expected)
        << parms;
  }
  // Three colours: "left" is one pixel, three bytes, back.
  EXPECT_EQ(decode(deflate(bytes({1, 1, 2, 3, 1, 1, 1})),
                   "<</Filter /FlateDecode /DecodeParms <</Predictor 11 /Colors 3 /Columns 2>>>>"),
            bytes({1, 2, 3, 2, 3, 4}));
}

TEST(PdfFilters, TiffPredictorAddsTheSampleToTheLeft) {
  struct Case {
    std::string_view parms;
    std::string stored;
    std::string expected;
  };
  // Sums wrap at the sample width and restart on each row. At 16 bits, big-endian, 0x00FF + 0x0002
  // = 0x0101. At 4 bits, 1 1 1 F becomes 1 2 3 2, since 3 + 15 = 18 wraps to 2. At 2 bits, 0x55
  // holds 1 1 1 and two padding bits; the samples become 1 2 3 and the padding stays 01, giving
  // 0x6D.
  const Case cases[] = {
      {"/Columns 4", bytes({1, 1, 1, 1, 5, 1, 1, 1}), bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"/Columns 2 /Colors 2", bytes({1, 2, 1, 1}), bytes({1, 2, 2, 3})},
      {"/Columns 2 /BitsPerComponent 16", bytes({0, 0xFF, 0, 2}), bytes({0, 0xFF, 1, 1})},
      {"/Columns 4 /BitsPerComponent 4", bytes({0x11, 0x1F}), bytes({0x12, 0x32})},
      {"/Columns 8 /BitsPerComponent 1", bytes({0x80, 0x40}), bytes({0xFF, 0x7F})},
      {"/Columns 3 /BitsPerComponent 2", bytes({0x55}), bytes({0x6D})},  // padding kept
  };
  for (const Case& c : cases) {
    const std::string dict = "<</Filter /FlateDecode /DecodeParms <</Predictor 2 " +
                             std::string(c.parms) + ">>>>";
    EXPECT_EQ(decode(deflate(c.stored), dict), c.expected) << c.parms;
  }
}

TEST(PdfFilters, RefusesPredictorsNoWriterUses) {
  // The compressed data is valid, so a refusal can only come from the parameters: an unknown
  // predictor, an odd bit depth, a zero count that would make rows empty, or a column count too
  // large for 32 bits.
  for (const char* parms : {"<</Predictor 3>>", "<</Predictor 12 /BitsPerComponent 3>>",
                            "<</Predictor 12 /Colors 0>>", "<</Predictor 2 /Columns 0>>",
                            "<</Predictor 12 /Columns 99999999999>>"}) {
    EXPECT_EQ(decode(deflate("abc"), std::string("<</Filter /FlateDecode /DecodeParms ") + parms +
                                         ">>"),
              std::nullopt)
        << parms;
  }
  // Predictor 1 means none, whatever else the parameters say.
  EXPECT_EQ(decode(deflate("abc"), "<</Filter /FlateDecode /DecodeParms <</Colors 0>>>>"), "abc");
}

TEST(PdfFilters, AsciiAndRunLengthDecoders) {
  struct Case {
    std::string_view label;
    std::string_view filter;
    std::string data;
    std::optional<std::string> expected;
  };
  // An odd hex digit is padded with zero, so 414 gives 0x41 0x40. A short base-85 group of n
  // characters gives n - 1 bytes. In run-length data a length byte up to 127 copies that many plus
  // one, and one above 128 repeats the next byte 257 minus it times: 254 gives three, 129 gives
  // 128. 128 ends the data, so the z after it is ignored.
  const Case cases[] = {
      {"hex", "ASCIIHexDecode", "48 65 6C 6c\n6F>", "Hello"},
      {"hex odd digit", "ASCIIHexDecode", "414>", "A@"},
      {"hex without end", "ASCIIHexDecode", "4142", "AB"},
      {"hex ends at >", "ASCIIHexDecode", "41>42", "A"},
      {"hex bad digit", "ASCIIHexDecode", "41G2>", std::nullopt},
      // The encodings of Python's base64.a85encode.
      {"85", "ASCII85Decode", "87cURD]j7BEbo7~>", "Hello world"},
      {"85 with <~ and spaces", "ASCII85Decode", "\n<~87cUR D]j7B\r\nEbo7~>", "Hello world"},
      {"85 z", "ASCII85Decode", "z@:E^~>", bytes({0, 0, 0, 0, 'a', 'b', 'c'})},
      {"85 short group", "ASCII85Decode", "@:B~>", "ab"},
      {"85 largest group", "ASCII85Decode", "s8W-!~>", bytes({255, 255, 255, 255})},
      {"85 without end", "ASCII85Decode", "87cURD]j7BEbo7", "Hello world"},
      {"85 group too large", "ASCII85Decode", "uuuuu~>", std::nullopt},
      {"85 z inside a group", "ASCII85Decode", "87z~>", std::nullopt},
      {"85 bad character", "ASCII85Decode", "87cUv~>", std::nullopt},
      {"run length", "RunLengthDecode", bytes({2, 'a', 'b', 'c', 254, 'x', 128, 'z'}), "abcxxx"},
      {"run length longest runs", "RunLengthDecode", bytes({129, 'y'}), std::string(128, 'y')},
      {"run length without end", "RunLengthDecode", bytes({0, 'a', 255, 'b'}), "abb"},
      {"run length cut literal", "RunLengthDecode", bytes({5, 'a', 'b'}), "ab"},
      {"run length cut repeat", "RunLengthDecode", bytes({0, 'a', 254}), "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.data, "<</Filter /" + std::string(c.filter) + ">>"), c.expected)
        << c.label;
  }
}

TEST(PdfFilters, LzwDecodesWhatGhostscriptEncodes) {
  // The example of the format's own description: codes 256 45 258 258 65 259 66 257.
  EXPECT_EQ(decode(bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}),
                   "<</Filter /LZWDecode>>"),
            "-----A---B");
  // Long enough to widen codes to 12 bits and fill the table, which the encoder then clears.
  const std::string plain = read_fixture("file_filter_plain.bin");
  // Stops here if the fixture could not be read; otherwise the comparisons below would run against
  // an empty string.
  ASSERT_GT(plain.size(), 4096u);
  EXPECT_EQ(decode(read_fixture("file_lzw.bin"), "<</Filter /LZWDecode>>"), plain);
  // Same result as without the parameter, so EarlyChange defaults to 1, where the code width grows
  // one code sooner than with 0.
  EXPECT_EQ(decode(read_fixture("file_lzw.bin"),
                   "<</Filter /LZWDecode /DecodeParms <</EarlyChange 1>>>>"),
            plain);
  EXPECT_EQ(decode(read_fixture("file_lzw_early0.bin"),
                   "<</Filter /LZWDecode /DecodeParms <</EarlyChange 0>>>>"),
            plain);
  // Guards the fixture itself: if both settings decoded it alike, the EarlyChange 0 check above
  // would prove nothing.
  EXPECT_NE(decode(read_fixture("file_lzw_early0.bin"), "<</Filter /LZWDecode>>"), plain);
  EXPECT_EQ(decode(read_fixture("file_runlength.bin"), "<</Filter /RunLengthDecode>>"), plain);

  // Damage keeps what came before it: a code beyond the table ends the data.
  std::string damaged = read_fixture("file_lzw.bin");
  // Codes start at nine bits, so the 200 untouched bytes hold 177 whole codes. Each one that is
  // not a control code yields at least one byte, which leaves room for the 150 compared below.
  damaged[200] = static_cast<char>(0xFF);
  damaged[201] = static_cast<char>(0xFF);
  const std::optional<std::string> out = decode(damaged, "<</Filter /LZWDecode>>");
  ASSERT_TRUE(out);
  EXPECT_EQ(plain.substr(0, 150), out->substr(0, 150));
  // Predictors follow LZW as they follow Flate: the bytes of "-----A---B" summed along the row.
  EXPECT_EQ(decode(bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}),
                   "<</Filter /LZWDecode /DecodeParms <</Predictor 2 /Columns 10>>>>"),
            bytes({45, 90, 135, 180, 225, 34, 79, 124, 169, 235}));
}

TEST(PdfFilters, ChainsNamesAndParameters) {
  const std::string hex_of_zlib = [] {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, a byte of 128 or more would shift to a
    // negative index into digits.
    for (const unsigned char c : deflate(bytes({2, 1, 1, 2, 1, 1}))) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out + ">";
  }();
  struct Case {
    std::string_view label;
    std::string data;
    std::string dict;
    std::optional<std::string> expected;
  };
  // The rows 2 1 1 and 2 1 1 carry the "up" tag with two columns, so with the predictor they
  // become 1 1 and 2 2, and without it the six bytes come out as they are. That shows whether the
  // parameters reached the right filter. A filter that cannot be handled refuses the whole stream,
  // even after an earlier stage has decoded.
  const Case cases[] = {
      {"no filter", "as stored", "<<>>", "as stored"},
      {"null filter", "as stored", "<</Filter null>>", "as stored"},
      {"empty chain", "as stored", "<</Filter []>>", "as stored"},
      {"chain with null parameters",
       hex_of_zlib,
       "<</Filter [/ASCIIHexDecode /FlateDecode] "
       "/DecodeParms [null <</Predictor 12 /Columns 2>>]>>",
       bytes({1, 1, 2, 2})},
      {"parameters shorter than the chain", hex_of_zlib,
       "<</Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null]>>",
       bytes({2, 1, 1, 2, 1, 1})},
      {"lone filter, parameters in an array", deflate(bytes({2, 1, 1, 2, 1, 1})),
       "<</Filter /FlateDecode /DecodeParms [<</Predictor 12 /Columns 2>>]>>",
       bytes({1, 1, 2, 2})},
      {"indirect parameters", deflate(bytes({2, 1, 1, 2, 1, 1})),
       "<</Filter 7 0 R /DecodeParms 8 0 R>>", bytes({1, 1, 2, 2})},
      {"crypt is the identity", "41>", "<</Filter [/Crypt /ASCIIHexDecode]>>", "A"},
      {"image codec", "\xFF\xD8\xFF", "<</Filter /DCTDecode>>", std::nullopt},
      {"image codec later in the chain", "00>", "<</Filter [/ASCIIHexDecode /JPXDecode]>>",
       std::nullopt},
      {"CCITT", "x", "<</Filter /CCITTFaxDecode>>", std::nullopt},
      {"JBIG2", "x", "<</Filter /JBIG2Decode>>", std::nullopt},
      {"inline-image abbreviation", "414>", "<</Filter /AHx>>", std::nullopt},
      {"unknown name", "x", "<</Filter /Rot13Decode>>", std::nullopt},
      {"filter not a name", "x", "<</Filter 12>>", std::nullopt},
      {"chain entry not a name", "x", "<</Filter [/ASCIIHexDecode 1]>>", std::nullopt},
      {"chain too long", "4>",
       "<</Filter [/Crypt /Crypt /Crypt /Crypt /Crypt /Crypt /Crypt /Crypt /ASCIIHexDecode]>>",
       std::nullopt},
  };
  // Holds the targets of 7 0 R and 8 0 R, which is why this loop calls decode_stream directly
  // instead of using decode.
  Objects objects;
  objects.text = {{7, "/FlateDecode"}, {8, "<</Predictor 12 /Columns 2>>"}};
  for (const Case& c : cases) {
    // Set anew for each case, because decode_stream reduces the budget it is given.
    std::uint64_t budget = 1000;
    EXPECT_EQ(decode_stream(c.data, dict_of(c.dict), objects, budget), c.expected) << c.label;
  }
}

TEST(PdfFilters, BudgetBoundsEveryStageAndEveryStream) {
  // Ten megabytes of zeros deflate to about ten kilobytes: a bomb for a small budget.
  const std::string bomb = deflate(std::string(10 << 20, '\0'));
  // Confirms that the input really is tiny beside its output; the budget below is a tenth of the
  // ten megabytes it expands to.
  ASSERT_LT(bomb.size(), 20000u);
  std::uint64_t budget = 1 << 20;
  const Dict flate = dict_of("<</Filter /FlateDecode>>");
  const std::optional<std::string> first = decode_stream(bomb, flate, Objects{}, budget);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 1u << 20);
  EXPECT_EQ(*first, std::string(1 << 20, '\0'));
  // The budget is passed by reference and counts output bytes, so the next calls on the same
  // variable start with nothing left.
  EXPECT_EQ(budget, 0u);
  // A spent budget decodes nothing more, whatever the filter.
  EXPECT_EQ(decode_stream(deflate("more"), flate, Objects{}, budget), std::nullopt);
  // Hex and unfiltered data answer a spent budget with an empty string, whereas Flate above gives
  // no value.
  EXPECT_EQ(decode_stream("414243>", dict_of("<</Filter /ASCIIHexDecode>>"), Objects{}, budget),
            "");
  EXPECT_EQ(decode_stream("stored", dict_of("<<>>"), Objects{}, budget), "");

  // Each stage of a chain pays for what it puts out: here 6 bytes, then 3.
  budget = 100;
  // The first stage turns the twelve digits into 414243, six bytes without a closing >, and the
  // second turns those into ABC. That costs 6 + 3 = 9, leaving 91 of 100.
  EXPECT_EQ(decode_stream("343134323433>", dict_of("<</Filter [/ASCIIHexDecode /ASCIIHexDecode]>>"),
                          Objects{}, budget),
            "ABC");
  EXPECT_EQ(budget, 91u);
  // A budget that ends part-way keeps the part.
  budget = 4;
  EXPECT_EQ(decode_stream("abcdefgh", dict_of("<<>>"), Objects{}, budget), "abcd");
  budget = 5;
  // 3 copies four literals and 253 asks for four x's, but after abcd only one byte of the budget
  // remains, so the repeat is cut to one.
  EXPECT_EQ(decode_stream(std::string(bytes({3, 'a', 'b', 'c', 'd', 253, 'x'})),
                          dict_of("<</Filter /RunLengthDecode>>"), Objects{}, budget),
            "abcdx");
  budget = 3;
  // The first data code gives one dash and the next gives two, which uses up the three bytes
  // before the rest is decoded.
  EXPECT_EQ(decode(bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}),
                   "<</Filter /LZWDecode>>", budget),
            "---");
}

}  // namespace
