
/*
 * Checks how PDF source bytes become tokens and objects. Most tests are tables run through
 * expect_tokens, which prints the token stream of an input as one string and compares it, so a row
 * covers both the lexer and the objects it built. The expected side is written in the printer's
 * notation: control and high bytes of strings as a backslash with two hex digits, such bytes in
 * names as # with two hex digits, references as ref(number,generation). The later tests drive a
 * Lexer by hand where the order of calls matters, then query the accessors of Object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "extract/pdf_objects.h"

#include "pdf_describe.h"

namespace {

using extract::pdf::Lexer;
using extract::pdf::Object;
using extract::pdf::PDF_MAX_DEPTH;
using pdf_describe::describe;
using pdf_describe::tokens;

// Input and expected text own their bytes, since some inputs hold a zero byte and carry an
// explicit length.
struct TokenCase {
  std::string_view label;
  std::string input;
  std::string expected;
};

// A failed row does not stop the ones after it; the label tells which row it was.
void expect_tokens(std::initializer_list<TokenCase> cases) {
  for (const TokenCase& c : cases) {
    EXPECT_EQ(tokens(c.input), c.expected) << c.label;
  }
}

TEST(PdfLexer, ReadsNumbersAndSkipsSpaceAndComments) {
  // In the white space row the literal is split after \0, because "\06" would be read as one octal
  // escape. A run of regular bytes gives at most one number: "1.2.3" yields 1.2 and the ".3" is
  // dropped, not read as a number of its own.
  expect_tokens({
      {"integers", "0 7 -12 +17 007 -0", "0 7 -12 17 7 0"},
      {"reals", "3.25 -.002 +.5 -3. .5 4.", "3.25 -0.002 0.5 -3.0 0.5 4.0"},
      {"all white space kinds", std::string("1\t2\n3\r4\f5\0" "6 ", 12), "1 2 3 4 5 6"},
      {"comments to either line end", "1 %one\r2%two\n3 % three", "1 2 3"},
      {"comment at the end", "1 %", "1"},
      {"a sign or a point alone is no number", "- + . 5", "5"},
      {"bytes after a number in its run are dropped", "1.2.3 4-5 6", "1.2 4 6"},
      {"too large for an integer", "99999999999999999999", "1e+20"},
      {"empty", "", ""},
      {"only space", " \r\n%\n", ""},
  });
}

TEST(PdfLexer, ReadsLiteralStrings) {
  // An octal escape takes three digits at most, so \1011 is A followed by the digit 1. \777 is
  // 511, whose low eight bits are FF, and \400 is 256, which leaves 00.
  expect_tokens({
      {"plain", "(Hello world)", "(Hello world)"},
      {"balanced parentheses", "(a(b(c))d)", "(a(b(c))d)"},
      {"escaped parentheses", "(a\\)b\\(c)", "(a)b(c)"},
      {"named escapes", "(\\n\\r\\t\\b\\f\\\\)", "(\\0A\\0D\\09\\08\\0C\\5C)"},
      {"octal, one to three digits", "(\\101\\1011\\7\\0053)", "(AA1\\07\\053)"},
      {"octal past one byte keeps the low bits", "(\\777\\400)", "(\\FF\\00)"},
      {"unknown escape is the byte", "(\\q\\%)", "(q%)"},
      {"line continuations", "(ab\\\ncd\\\r\nef\\\rg)", "(abcdefg)"},
      {"raw line ends read as LF", "(a\r\nb\rc\nd)", "(a\\0Ab\\0Ac\\0Ad)"},
      {"binary bytes", std::string("(\xB2\0\xE2)", 5), "(\\B2\\00\\E2)"},
      {"unterminated", "(abc(d", "(abc(d)"},
      {"backslash at the end", "(ab\\", "(ab)"},
      {"adjacent", "(a)(b)", "(a) (b)"},
  });
}

TEST(PdfLexer, ReadsHexStringsAndNames) {
  // An odd last hex digit is padded with zero: 414 reads as 41 40, "A@". A # without two hex
  // digits after it stays in the name, and the printer then shows it as #23, so /x#2 comes out as
  // /x#232.
  expect_tokens({
      {"hex", "<48656c6C6F>", "(Hello)"},
      {"hex with white space", "<48 65\n6c\t6c 6f>", "(Hello)"},
      {"odd digit count", "<414>", "(A@)"},
      {"empty hex", "<>", "()"},
      {"stray bytes skipped", "<4g1>", "(A)"},
      {"unterminated hex", "<4142", "(AB)"},
      {"names", "/Name /A;B /a.b_c", "/Name /A;B /a.b_c"},
      {"escapes in names", "/A#20B /#41#42 /x#2 /y#zz", "/A B /AB /x#232 /y#23zz"},
      {"empty name", "/ 1", "/ 1"},
      {"names end at delimiters", "/A/B(c)/D[1]", "/A /B (c) /D [1]"},
      {"non-ASCII names", "/\xCB\xCE\xCC\xE5", "/#CB#CE#CC#E5"},
  });
}

TEST(PdfLexer, ReadsContainersReferencesAndKeywords) {
  // A reference needs two plain integers and a lone R, so the lexer has to look ahead and still
  // hand back the numbers one by one when no R follows. A closer of the wrong kind ends the inner
  // container and the outer one it belongs to: in "<</A [1>>" the >> closes both.
  expect_tokens({
      {"array", "[1 2.5 (x) /N [3]]", "[1 2.5 (x) /N [3]]"},
      {"empty array and dictionary", "[] <<>>", "[] <<>>"},
      {"dictionary", "<</A 1/B[2]/C<</D(x)>>>>", "<</A 1 /B [2] /C <</D (x)>>>>"},
      {"key without value", "<</A 1 /B>>", "<</A 1>>"},
      {"value without key", "<</A 1 2 /B 3>>", "<</A 1 /B 3>>"},
      {"references", "12 0 R [1 0 R 2 5 R 3] <</P 5 0 R>>",
       "ref(12,0) [ref(1,0) ref(2,5) 3] <</P ref(5,0)>>"},
      {"reference across lines and comments", "4 %c\n 0\nR", "ref(4,0)"},
      {"numbers that are no reference", "1 0 0 1 0 0 cm", "1 0 0 1 0 0 cm"},
      {"negative or real is no reference", "-1 0 R 1 0.0 R 1 -0 R", "-1 0 R 1 0.0 R 1 0 R"},
      {"generation too large", "1 65536 R", "1 65536 R"},
      {"R must stand alone", "1 0 RG 1 0 R1", "1 0 RG 1 0 R1"},
      {"operators", "BT /F1 12 Tf (x) Tj T* ' \" ET", "BT /F1 12 Tf (x) Tj T* ' \" ET"},
      {"objects among keywords", "true false null", "true false null"},
      {"braces are keywords", "{1}{", "{ 1 } {"},
      {"a brace ends an open array", "[1{2", "[1] { 2"},
      {"stray closers skipped", "] >> ) > 1", "1"},
      {"a keyword ends an open array", "[1 2 obj", "[1 2] obj"},
      {"a keyword ends an open dictionary", "<</A 1 endobj", "<</A 1>> endobj"},
      {"array closed by its dictionary's end", "<</A [1>> 2", "<</A [1]>> 2"},
      {"dictionary closed by its array's end", "[<</A 1] 2", "[<</A 1>>] 2"},
      {"unterminated containers", "[1 <</A [2", "[1 <</A [2]>>]"},
  });
}

TEST(PdfLexer, NestingDeeperThanTheLimitEndsTheObject) {
  // Wraps the text in that many arrays, opened and closed evenly.
  const auto nested = [](std::size_t depth, const std::string& inside) {
    return std::string(depth, '[') + inside + std::string(depth, ']');
  };
  // An object that nests too deep is dropped whole and reading goes on after its last closer, so
  // brackets inside strings and comments must not be counted on the way. The rows with 40
  // dictionaries (80 angle brackets) and 50 arrays use fixed numbers that must stay above
  // PDF_MAX_DEPTH if it is raised.
  expect_tokens({
      {"as deep as allowed", nested(PDF_MAX_DEPTH, "1") + " 7", nested(PDF_MAX_DEPTH, "1") + " 7"},
      {"one level too deep", nested(PDF_MAX_DEPTH + 1, "1") + " 7", "7"},
      {"far too deep", nested(100000, "1") + " 7", "7"},
      {"brackets in strings do not count", nested(PDF_MAX_DEPTH + 1, "(]])<5D>%]\n") + " 7",
       "7"},
      {"dictionaries count too", std::string(80, '<') + std::string(80, '>') + " 7", "7"},
      {"never closed", std::string(50, '[') + "1", ""},
  });
}

TEST(PdfLexer, SkipsInlineImageData) {
  struct Case {
    std::string_view label;
    std::string content;
    std::string after;  // the tokens after the image data
  };
  // The data ends at an EI with white space before it and no regular byte after it, so neither
  // xEIy nor EIx ends it. The end of the input also counts as an end.
  const Case cases[] = {
      {"plain", "BI /W 2 ID ab EI Q", "Q"},
      {"EI inside the data", "BI ID xEIy EI Q", "Q"},
      {"EI before a regular byte", "BI ID a EIx EI Q", "Q"},
      {"binary data", std::string("BI ID \0\xFF\n EI\nQ", 14), "Q"},
      {"empty data", "BI ID EI Q", "Q"},
      {"EI at the very end", "BI ID abc EI", ""},
      {"no EI", "BI ID abc", ""},
  };
  for (const Case& c : cases) {
    Lexer lexer(c.content);
    for (auto token = lexer.next(); !(token.kind == extract::pdf::Token::Kind::keyword &&
                                      token.keyword == "ID");
         token = lexer.next()) {
      // Ends the search when the input runs out before an ID is found.
      ASSERT_NE(token.kind, extract::pdf::Token::Kind::end) << c.label;
    }
    // Must follow the ID token directly, because the image bytes start there and would otherwise
    // be read as tokens.
    lexer.skip_inline_image_data();
    EXPECT_EQ(tokens(lexer), c.after) << c.label;
  }
}

TEST(PdfLexer, SeekAndPositionResumeReading) {
  const std::string bytes = "1 0 obj <</A 2>> endobj";
  Lexer lexer(bytes);
  // "1 0 obj " is 8 bytes and the dictionary another 8, hence position 16 after it.
  lexer.seek(8);
  EXPECT_EQ(describe(lexer.next().object), "<</A 2>>");
  EXPECT_EQ(lexer.position(), 16u);
  lexer.seek(1000);
  EXPECT_EQ(lexer.next().kind, extract::pdf::Token::Kind::end);
}

TEST(PdfObject, AccessorsTellKindsApart) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
  };
  // A real with a whole value also answers as an integer, -3.0 as -3. 4294967296 is one more than
  // 32 bits hold.
  const Case cases[] = {
      {"12", 12, 12.0},
      {"-3.0", -3, -3.0},
      {"4294967296.0", 4294967296, 4294967296.0},
      {"2.5", std::nullopt, 2.5},
      {"99999999999999999999", std::nullopt, 1e20},  // beyond an integer, even as a real
      {"(12)", std::nullopt, std::nullopt},
      {"/N", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Object object = pdf_describe::parse(c.text);
    EXPECT_EQ(object.integer(), c.integer) << c.text;
    EXPECT_EQ(object.number(), c.number) << c.text;
  }
  const Object dict = pdf_describe::parse("<</A 1 /A 2 /B /X>>");
  ASSERT_NE(dict.dict(), nullptr);
  EXPECT_EQ(describe(*dict.dict()->get("A")), "1");  // the first of two equal keys
  EXPECT_EQ(dict.dict()->get("C"), nullptr);
  EXPECT_EQ(*dict.dict()->get("B")->name(), "X");
  EXPECT_EQ(dict.dict()->get("B")->string(), nullptr);
  // Asking for the wrong kind gives a null pointer, not an exception.
  EXPECT_EQ(dict.array(), nullptr);
  EXPECT_EQ(dict.stream(), nullptr);

  Object stream;
  stream.value = extract::pdf::Stream{*dict.dict(), "data"};
  ASSERT_NE(stream.dict(), nullptr);  // a stream's dictionary
  // Both entries for the key A are kept, though get finds the first alone.
  EXPECT_EQ(stream.dict()->entries.size(), 3u);
  EXPECT_EQ(stream.stream()->data, "data");
  EXPECT_TRUE(Object{}.is_null());
  EXPECT_EQ(pdf_describe::parse("3 1 R").ref()->gen, 1);
}

}  // namespace
