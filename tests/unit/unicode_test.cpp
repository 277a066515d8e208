// Expected values were taken from Python 3 (Unicode 14): str.isspace, str.isalpha,
// unicodedata.decimal, str.lower, str.upper, str.strip and bytes.decode("utf-8", "replace").

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/unicode.h"

namespace {

// Writes each byte as two lower-case hex digits and a space, so "\xC0\xAF" becomes "c0 af ". The
// tests put it in their failure traces because many of their inputs are not valid UTF-8 and could
// not be read as text.
std::string hex_bytes(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: where plain char is signed, 0xFF would be -1, the shift
    // would stay negative and the table would be read before its start.
    for (unsigned char byte : text) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
        out.push_back(' ');
    }
    return out;
}

// On a valid row lenient is also what the strict decoder must give, and on every row its length is
// the expected code point count.
struct DecodeCase {
    std::string bytes;
    bool valid;
    std::u32string lenient;  // as bytes.decode("utf-8", "replace") gives it
};

// Validation, strict decoding, lenient decoding, counting and sanitizing have to agree on where a
// bad sequence ends. After E0 the second byte must be A0 to BF, so E0 80 AF breaks at once and
// gives three U+FFFD; F0 9F 98 is a good start of a four-byte form, so those three bytes share
// one.
TEST(UnicodeUtf8, DecodesStrictlyAndReplacesLikePython) {
    const DecodeCase cases[] = {
        {"", true, U""},
        {"ABC", true, U"ABC"},
        {"中文", true, U"中文"},
        {"\xE2\x82\xAC", true, U"\u20AC"},
        {"\xF0\x9F\x98\x80", true, U"\U0001F600"},
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", true, U"\u007F\u0080\u07FF\u0800"},
        {"\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, U"\uFFFF\U00010000\U0010FFFF"},
        {std::string("a\0b", 3), true, std::u32string(U"a\0b", 3)},
        // Overlong forms.
        {"\xC0\xAF", false, U"\uFFFD\uFFFD"},
        {"\xC1\xBF", false, U"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", false, U"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x8F\xBF\xBF", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Surrogates and values past U+10FFFF.
        {"\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xBF\xBF", false, U"\uFFFD\uFFFD\uFFFD"},
        {"\xED\x9F\xBF", true, U"\uD7FF"},
        {"\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF8\x88\x80\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A truncated sequence is one replacement, however many of its bytes were there.
        {"\xC3", false, U"\uFFFD"},
        {"\xE2\x82", false, U"\uFFFD"},
        {"\xF0\x9F\x98" "A", false, U"\uFFFDA"},
        {"\xE2\x82\xE2\x82\xAC", false, U"\uFFFD\u20AC"},
        // Stray continuation bytes and bytes that never occur.
        {"\x80\x80", false, U"\uFFFD\uFFFD"},
        {"a\xFF" "b", false, U"a\uFFFDb"},
        {"\xE4\xB8\xAD\x80", false, U"中\uFFFD"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(hex_bytes(c.bytes));
        EXPECT_EQ(unicode::valid_utf8(c.bytes), c.valid);
        // Starts non-empty so that the valid empty input shows whether decode_utf8 replaces the
        // old content: a decoder that appends would leave "leftover" there.
        std::u32string strict = U"leftover";
        EXPECT_EQ(unicode::decode_utf8(c.bytes, strict), c.valid);
        if (c.valid) {
            EXPECT_EQ(strict, c.lenient);
        }
        EXPECT_EQ(unicode::to_u32(c.bytes), c.lenient);
        EXPECT_EQ(unicode::code_point_count(c.bytes), c.lenient.size());
        const std::string sanitized = unicode::sanitize_utf8(c.bytes);
        // Sanitizing has to equal lenient decoding followed by encoding. For a valid row that
        // means the bytes come back unchanged, and for an invalid one each U+FFFD becomes EF BF
        // BD.
        EXPECT_EQ(sanitized, unicode::to_utf8(c.lenient));
        EXPECT_TRUE(unicode::valid_utf8(sanitized));
    }
}

// Takes the last code point of each encoded length and the first of the next, such as 0x7FF in two
// bytes and 0x800 in three, where a wrong comparison in the encoder would show.
TEST(UnicodeUtf8, EncodesAtEveryLengthBoundary) {
    const struct {
        char32_t code_point;
        std::string bytes;
    } cases[] = {
        {U'\0', std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // No UTF-8 form: written as U+FFFD so the output stays valid.
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code_point));
        std::string appended = "x";
        unicode::append_utf8(appended, c.code_point);
        EXPECT_EQ(appended, "x" + c.bytes);
        // Built by count, not from a literal, so that U+0000 makes a string of length one and
        // still has to come out as one zero byte.
        EXPECT_EQ(unicode::to_utf8(std::u32string(1, c.code_point)), c.bytes);
    }
}

struct PropertyCase {
    char32_t code_point;
    bool space;
    bool alpha;
    // The digit's value from 0 to 9, or -1 for none, since 0 is itself a real answer, as for
    // U+0030.
    int decimal;
    // Columns taken on screen: 0 for combining marks, 2 for wide characters and 1 otherwise, as
    // for the control U+0009, the unassigned U+50000 and 0x110000, which is past the Unicode
    // range.
    int width;
};

// Probes neighbours on both sides of several range ends, so that an off-by-one in a lookup fails a
// row: U+D7A3 is the last Hangul syllable, a letter two columns wide, while U+D7A4 is no letter
// and takes one column.
TEST(UnicodeProperties, MatchPythonAtRangeEdges) {
    const PropertyCase cases[] = {
        {0x0009, true, false, -1, 1},
        {0x000B, true, false, -1, 1},
        {0x001C, true, false, -1, 1},
        {0x001F, true, false, -1, 1},
        {0x0020, true, false, -1, 1},
        {0x0030, false, false, 0, 1},
        {0x0039, false, false, 9, 1},
        {0x0041, false, true, -1, 1},
        {0x005F, false, false, -1, 1},
        {0x007F, false, false, -1, 1},
        {0x0085, true, false, -1, 1},
        {0x00A0, true, false, -1, 1},
        {0x00AA, false, true, -1, 1},
        {0x00B2, false, false, -1, 1},  // superscript two is a digit but not decimal
        {0x00BD, false, false, -1, 1},
        {0x00D7, false, false, -1, 1},
        {0x00DF, false, true, -1, 1},
        {0x02B0, false, true, -1, 1},
        {0x0300, false, false, -1, 0},
        {0x0345, false, false, -1, 0},
        {0x0660, false, false, 0, 1},
        {0x0663, false, false, 3, 1},
        {0x06F7, false, false, 7, 1},
        {0x07C0, false, false, 0, 1},
        {0x0966, false, false, 0, 1},
        {0x0E59, false, false, 9, 1},
        {0x10FF, false, true, -1, 1},
        {0x1100, false, true, -1, 2},
        {0x115F, false, true, -1, 2},
        {0x1160, false, true, -1, 1},
        {0x1680, true, false, -1, 1},
        {0x180E, false, false, -1, 1},
        {0x1819, false, false, 9, 1},
        {0x200B, false, false, -1, 1},
        {0x2028, true, false, -1, 1},
        {0x2029, true, false, -1, 1},
        {0x202F, true, false, -1, 1},
        {0x205F, true, false, -1, 1},
        {0x216B, false, false, -1, 1},  // Roman numeral twelve: a number, not a letter
        {0x2E80, false, false, -1, 2},
        {0x3000, true, false, -1, 2},
        {0x3001, false, false, -1, 2},
        {0x3007, false, false, -1, 2},
        {0x302A, false, false, -1, 0},  // a combining mark inside a wide block
        {0x3042, false, true, -1, 2},
        {0x3099, false, false, -1, 0},
        {0x3400, false, true, -1, 2},
        {0x4DBF, false, true, -1, 2},
        {0x4E00, false, true, -1, 2},
        {0x4E2D, false, true, -1, 2},
        {0x9FFF, false, true, -1, 2},
        {0xAC00, false, true, -1, 2},
        {0xD7A3, false, true, -1, 2},
        {0xD7A4, false, false, -1, 1},
        {0xFEFF, false, false, -1, 1},
        {0xFF01, false, false, -1, 2},
        {0xFF10, false, false, 0, 2},
        {0xFF11, false, false, 1, 2},
        {0xFF19, false, false, 9, 2},
        {0xFF21, false, true, -1, 2},
        {0xFF61, false, false, -1, 1},
        {0xFFE0, false, false, -1, 2},
        {0xFFE8, false, false, -1, 1},
        {0xFFFD, false, false, -1, 1},
        {0x104A0, false, false, 0, 1},
        {0x104A9, false, false, 9, 1},
        {0x11066, false, false, 0, 1},
        {0x16FE4, false, false, -1, 0},
        {0x1D7CE, false, false, 0, 1},
        {0x1D7D7, false, false, 9, 1},
        {0x1D7E1, false, false, 9, 1},
        {0x1D7FF, false, false, 9, 1},
        {0x1E950, false, false, 0, 1},
        {0x1E959, false, false, 9, 1},
        {0x1F642, false, false, -1, 2},
        {0x1FBF9, false, false, 9, 1},
        {0x20000, false, true, -1, 2},
        {0x2A6DF, false, true, -1, 2},
        {0x2FFFD, false, false, -1, 2},  // unassigned, but reserved for ideographs
        {0x2FFFE, false, false, -1, 1},
        {0x3134A, false, true, -1, 2},
        {0x50000, false, false, -1, 1},
        {0x10FFFF, false, false, -1, 1},
        {0x110000, false, false, -1, 1},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.code_point));
        EXPECT_EQ(unicode::is_space(c.code_point), c.space);
        EXPECT_EQ(unicode::is_alpha(c.code_point), c.alpha);
        // The mathematical digits from U+1D7CE to U+1D7FF are five runs of ten, so the value is
        // the distance from the start modulo ten: U+1D7E1 lies 19 further on and gives 9.
        EXPECT_EQ(unicode::decimal_value(c.code_point), c.decimal);
        EXPECT_EQ(unicode::display_width(c.code_point), c.width);
    }
}

// Checks the overload that takes UTF-8 text. "中文ab" is 2 + 2 + 1 + 1 = 6, and the bracketed row
// has five wide characters and three narrow ones, 13 in all.
TEST(UnicodeProperties, DisplayWidthOfTextSumsItsCodePoints) {
    const struct {
        std::string text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"中文ab", 6},
        {"（回车 = 是）", 13},
        {"e\xCC\x81", 1},        // e + combining acute
        {"\xE2\x82" "A", 2},     // a truncated sequence counts as one U+FFFD
        {"\xF0\x9F\x99\x82", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::display_width(c.text), c.width);
    }
}

struct CaseMappingCase {
    std::u32string text;
    std::u32string mapped;
};

// Lowering is not a lookup character by character, since a capital sigma needs its neighbours. In
// "AΣ.B" the full stop is skipped and B is cased, so the result is σ; in "1Σ" the digit is not a
// cased letter, so the sigma ends no word and becomes σ too.
TEST(UnicodeCase, LowerMatchesPythonIncludingFinalSigma) {
    const CaseMappingCase cases[] = {
        {U"", U""},
        {U"ABC xyz 123", U"abc xyz 123"},
        {U"C:\\资料\\Report.DOCX", U"c:\\资料\\report.docx"},
        {U"ＡＢＣ", U"ａｂｃ"},
        {U"\u0130", U"i\u0307"},  // dotted capital I becomes two code points
        {U"\u1E9E", U"\u00DF"},
        {U"\u212A", U"k"},         // Kelvin sign
        {U"\u01C5", U"\u01C6"},    // title-case digraph
        {U"\U00010400", U"\U00010428"},
        {U"ĀāĂăĄą", U"āāăăąą"},  // alternating capital and small pairs
        // Final sigma: a cased letter before, none after (skipping case-ignorable characters).
        {U"Σ", U"σ"},
        {U"ΣΣ", U"σς"},
        {U"ΣΑΣ", U"σας"},
        {U"ὈΔΥΣΣΕΎΣ", U"ὀδυσσεύς"},
        {U"AΣ", U"aς"},
        {U"AΣB", U"aσb"},
        {U"AΣ.B", U"aσ.b"},
        {U"A'Σ'", U"a'ς'"},
        {U"'Σ", U"'σ"},
        {U"A\u00ADΣ", U"a\u00ADς"},
        {U"ΑΣ\u0301", U"ας\u0301"},
        {U"ΑΣ\u0345Α", U"ασ\u0345α"},  // ypogegrammeni is skipped, so the alpha after counts
        {U"ΑΣ 中", U"ας 中"},
        {U"1Σ", U"1σ"},
        {std::u32string(U"A\xDC80Σ", 3), std::u32string(U"a\xDC80σ", 3)},
    };
    for (const CaseMappingCase& c : cases) {
        SCOPED_TRACE(unicode::to_utf8(c.text));
        EXPECT_EQ(unicode::to_lower(c.text), c.mapped);
        // The row with 0xDC80 differs between the two forms: to_lower keeps the lone surrogate,
        // while to_utf8 turns it into U+FFFD on both sides of this comparison, so the sigma rule
        // is still checked.
        EXPECT_EQ(unicode::lower(unicode::to_utf8(c.text)), unicode::to_utf8(c.mapped));
    }
}

// One code point may become up to three, as ΐ does here, so the result cannot be written over the
// input in place. The two small sigmas σ and ς both give Σ.
TEST(UnicodeCase, UpperUsesFullMappings) {
    const CaseMappingCase cases[] = {
        {U"", U""},
        {U"abc XYZ 123", U"ABC XYZ 123"},
        {U"ａｂｃ中", U"ＡＢＣ中"},
        {U"ß", U"SS"},
        {U"straße", U"STRASSE"},
        {U"ŉ", U"\u02BCN"},
        {U"ΐ", U"\u0399\u0308\u0301"},  // three code points
        {U"ᾳ", U"ΑΙ"},
        {U"ᾷ", U"\u0391\u0342\u0399"},
        {U"ﬃ", U"FFI"},
        {U"ﬗ", U"ՄԽ"},
        {U"ı", U"I"},
        {U"ſ", U"S"},
        {U"ǅǆ", U"ǄǄ"},
        {U"ĀāĂăĄą", U"ĀĀĂĂĄĄ"},
        {U"σς", U"ΣΣ"},
        {U"\U00010428", U"\U00010400"},
    };
    for (const CaseMappingCase& c : cases) {
        SCOPED_TRACE(unicode::to_utf8(c.text));
        EXPECT_EQ(unicode::to_upper(c.text), c.mapped);
        EXPECT_EQ(unicode::upper(unicode::to_utf8(c.text)), unicode::to_utf8(c.mapped));
    }
}

// Case mapping on bytes has to keep malformed input exactly, unlike sanitize_utf8, which would
// write EF BF BD for it, while still mapping the valid characters around it. In the second row E2
// 82 is a cut sequence and stays, and the Ä after it is lowered to ä.
TEST(UnicodeCase, BytesThatAreNotUtf8PassThroughUnchanged) {
    const struct {
        std::string text;
        std::string lower;
        std::string upper;
    } cases[] = {
        {"AB\xFF" "C", "ab\xFF" "c", "AB\xFF" "C"},
        {"\xE2\x82" "Ä", "\xE2\x82" "ä", "\xE2\x82" "Ä"},
        // The stray byte is not cased, so the sigma before it follows a cased letter and ends a word.
        {"ΑΣ\x80" "Α", "ας\x80" "α", "ΑΣ\x80" "Α"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex_bytes(c.text));
        EXPECT_EQ(unicode::lower(c.text), c.lower);
        EXPECT_EQ(unicode::upper(c.text), c.upper);
    }
}

TEST(UnicodeStrip, TrimsLikePythonStrWithoutArguments) {
    const struct {
        std::string text;
        std::string stripped;
        std::string left_stripped;
        std::string right_stripped;
    } cases[] = {
        {"", "", "", ""},
        {"   ", "", "", ""},
        {" a b ", "a b", "a b ", " a b"},
        {"\t\n\v\f\r\x1C\x1D\x1E\x1F" "x" "\r\n", "x", "x\r\n", "\t\n\v\f\r\x1C\x1D\x1E\x1F" "x"},
        {"\xE3\x80\x80名\xE3\x80\x80", "名", "名\xE3\x80\x80", "\xE3\x80\x80名"},
        {"\xC2\x85" "a" "\xC2\xA0", "a", "a\xC2\xA0", "\xC2\x85" "a"},
        {"\xE2\x80\xA8" "a" "\xE2\x80\xAF", "a", "a\xE2\x80\xAF", "\xE2\x80\xA8" "a"},
        // Zero-width space and byte-order mark are not white space.
        {"\xE2\x80\x8B" "a ", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a ", "\xE2\x80\x8B" "a"},
        {" \xEF\xBB\xBF", "\xEF\xBB\xBF", "\xEF\xBB\xBF", " \xEF\xBB\xBF"},
        // Bytes that are not UTF-8 are not white space, and neither is a space cut short.
        {" \xFF ", "\xFF", "\xFF ", " \xFF"},
        {" a\xE3\x80", "a\xE3\x80", "a\xE3\x80", " a\xE3\x80"},
        {"\x80\x80\x80 ", "\x80\x80\x80", "\x80\x80\x80 ", "\x80\x80\x80"},
        {"a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80"},
        {"a\xE3\x80\xE3\x80\x80", "a\xE3\x80", "a\xE3\x80\xE3\x80\x80", "a\xE3\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex_bytes(c.text));
        EXPECT_EQ(unicode::strip(c.text), c.stripped);
        EXPECT_EQ(unicode::lstrip(c.text), c.left_stripped);
        // Trimming from the right has to know where a character starts. In a E3 80 80 80 the final
        // 80 is a stray byte, so nothing is removed; in a E3 80 E3 80 80 the last three bytes are
        // an ideographic space and go, leaving the cut E3 80.
        EXPECT_EQ(unicode::rstrip(c.text), c.right_stripped);
    }
}

TEST(UnicodeStrip, ReturnsAViewIntoTheInput) {
    // Held in a named string because the result of strip points into it; a view taken from a
    // temporary would dangle at the end of that statement.
    const std::string text = "\xE3\x80\x80 值 \t";
    const std::string_view stripped = unicode::strip(text);
    // Compares addresses, since equal text alone would not rule out a copy. The start moves by 4:
    // three bytes of ideographic space and one plain space.
    EXPECT_EQ(stripped.data(), text.data() + 4);
    EXPECT_EQ(stripped, "值");
}

}  // namespace
