#include "extract/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/unicode.h"

namespace {

using extract::DateSystem;
using extract::format_code;
using extract::format_number;

struct Case {
  double value;
  const char* code;
  const char* shown;
};

// 2020-01-01 (a Wednesday) in the 1900 day count.
constexpr double NEW_YEAR_2020 = 43831;

TEST(NumberFormat, ShowsNumbersAsTheFormatCodeSays) {
  const Case cases[] = {
      // General: whole numbers in full, fractions to the 15 digits a double holds reliably.
      {42, "General", "42"},
      {41.5, "General", "41.5"},
      {0.1 + 0.2, "General", "0.3"},
      {1.0 / 3, "General", "0.333333333333333"},
      {-3, "General", "-3"},
      {-0.0, "General", "0"},
      {1234567890123, "General", "1234567890123"},
      {1e20, "General", "1E+20"},
      {0.000012, "General", "1.2E-05"},
      {7, "general", "7"},
      // Digit placeholders, rounded half away from zero in decimal.
      {3.6, "0", "4"},
      {-3.6, "0", "-4"},
      {3.14159, "0.00", "3.14"},
      {2.5, "0.00", "2.50"},
      {1.25, "0.0", "1.3"},
      {1.005, "0.00", "1.01"},
      {0.5, "#.##", ".5"},
      {12, "0.#", "12."},
      {7, "000", "007"},
      {1234567.8, "#,##0", "1,234,568"},
      {1234.5, "#,##0.00", "1,234.50"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {999.999, "#,##0.00", "1,000.00"},
      {1234567, "#,##0,", "1,235"},
      {1234567, "0.0,,", "1.2"},
      // Percentages and scientific notation.
      {0.256, "0%", "26%"},
      {0.1, "0.00%", "10.00%"},
      {12345, "0.00E+00", "1.23E+04"},
      {0.00012, "0.00E+00", "1.20E-04"},
      {9.999, "0.0E+0", "1.0E+1"},
      {12345, "##0.0E+0", "12.3E+3"},
      {0, "0.00E+00", "0.00E+00"},
      // Sections: negative numbers write their own sign, zero may have words of its own.
      {-1234, "#,##0;(#,##0)", "(1,234)"},
      {1234, "#,##0;(#,##0)", "1,234"},
      {0, "0.00;-0.00;\"零\"", "零"},
      {-2, "0.00;[Red]\\-0.00", "-2.00"},
      {-2, "0;;", ""},
      // Literal text, currency tags, colours, spacing and fill characters.
      {5, "0\"人\"", "5人"},
      {5, "\"¥\"#,##0.00", "¥5.00"},
      {1234.5, "[$¥-804]#,##0.00", "¥1,234.50"},
      {1234.5, "[$USD] #,##0", "USD 1,235"},
      {1.5, "[Red]0.00", "1.50"},
      {1.5, "0.00_);(0.00)", "1.50 "},
      {3, "* #,##0", "3"},
      {3, "0 \"件\";-0 \"件\"", "3 件"},
      {5, "@", "5"},
      // Fractions.
      {1.5, "# ?/?", "1 1/2"},
      {0.75, "# ?/?", "3/4"},
      {2, "# ?/?", "2"},
      {2.375, "# ?/8", "2 3/8"},
      {0.75, "?/?", "3/4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.value, c.code, DateSystem::from_1900), c.shown)
        << c.value << " as " << c.code;
  }
}

TEST(NumberFormat, ShowsDatesAndTimes) {
  const Case cases[] = {
      {NEW_YEAR_2020, "yyyy/m/d", "2020/1/1"},
      {NEW_YEAR_2020 + 0.5, "yyyy-mm-dd hh:mm:ss", "2020-01-01 12:00:00"},
      {NEW_YEAR_2020 + 40, "yy.mm.dd", "20.02.10"},
      {NEW_YEAR_2020, "yyyy\"年\"m\"月\"d\"日\"", "2020年1月1日"},
      {NEW_YEAR_2020, "mmm-yy", "Jan-20"},
      {NEW_YEAR_2020, "mmmm d, yyyy", "January 1, 2020"},
      {NEW_YEAR_2020, "mmmmm", "J"},
      {NEW_YEAR_2020, "dddd", "Wednesday"},
      {NEW_YEAR_2020, "ddd", "Wed"},
      {NEW_YEAR_2020, "aaaa", "星期三"},
      {NEW_YEAR_2020, "aaa", "三"},
      {NEW_YEAR_2020, "[$-804]yyyy\"年\"m\"月\"", "2020年1月"},
      // Minutes where "m" stands after hours or before seconds, months elsewhere.
      {NEW_YEAR_2020 + 0.75, "h:mm AM/PM", "6:00 PM"},
      {NEW_YEAR_2020 + 0.25 + 5.0 / 1440, "hh:mm a/p", "06:05 A"},
      {0.25, "上午/下午h\"时\"mm\"分\"", "上午6时00分"},
      {0.5 + 61.0 / 86400, "h\"时\"mm\"分\"ss\"秒\"", "12时01分01秒"},
      {0.5 + 61.0 / 86400, "mm:ss", "01:01"},
      {NEW_YEAR_2020 + 61.0 / 86400, "m/d h:m:s", "1/1 0:1:1"},
      {0.5 / 86400, "mm:ss.0", "00:00.5"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {1.5, "[mm]:ss", "2160:00"},
      // Time rounds to the second shown, and can carry into the next day.
      {NEW_YEAR_2020 + 86399.6 / 86400, "yyyy/m/d h:mm:ss", "2020/1/2 0:00:00"},
      // The 1900 count keeps its fictitious 29 February.
      {1, "yyyy-mm-dd", "1900-01-01"},
      {59, "yyyy-mm-dd", "1900-02-28"},
      {60, "yyyy-mm-dd", "1900-02-29"},
      {61, "yyyy-mm-dd", "1900-03-01"},
      // What is no date shows as a number.
      {-1, "yyyy/m/d", "-1"},
      {3e6, "yyyy/m/d", "3000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.value, c.code, DateSystem::from_1900), c.shown)
        << c.value << " as " << c.code;
  }
  EXPECT_EQ(format_number(0, "yyyy-mm-dd", DateSystem::from_1904), "1904-01-01");
  EXPECT_EQ(format_number(NEW_YEAR_2020 - 1462, "yyyy-mm-dd", DateSystem::from_1904), "2020-01-01");
}

TEST(NumberFormat, BuiltInIdsReadAsAChineseEditionShowsThem) {
  const extract::NumberFormats none;
  const struct {
    unsigned id;
    double value;
    const char* shown;
  } cases[] = {
      {0, 41.5, "41.5"},
      {1, 41.5, "42"},
      {3, 1234.5, "1,235"},
      {4, 1234.5, "1,234.50"},
      {9, 0.5, "50%"},
      {10, 0.123, "12.30%"},
      {11, 1500, "1.50E+03"},
      {14, NEW_YEAR_2020, "2020/1/1"},
      {20, 0.75, "18:00"},
      {22, NEW_YEAR_2020 + 0.75, "2020/1/1 18:00"},
      {27, NEW_YEAR_2020, "2020年1月"},
      {28, NEW_YEAR_2020, "1月1日"},
      {31, NEW_YEAR_2020, "2020年1月1日"},
      {32, 0.75, "18时00分"},
      {35, 0.75, "下午6时00分00秒"},
      {46, 1.25, "30:00:00"},
      {49, 7, "7"},
      {58, NEW_YEAR_2020, "1月1日"},
      // An id nobody defined shows General.
      {163, 41.5, "41.5"},
      {9999, 41.5, "41.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number(c.value, format_code(none, c.id), DateSystem::from_1900), c.shown)
        << "id " << c.id;
  }
  // The workbook's own definition of an id wins, a built-in one included.
  const extract::NumberFormats own{{14, "yyyy-mm-dd"}, {164, "0.0\"分\""}};
  EXPECT_EQ(format_number(NEW_YEAR_2020, format_code(own, 14), DateSystem::from_1900),
            "2020-01-01");
  EXPECT_EQ(format_number(88.25, format_code(own, 164), DateSystem::from_1900), "88.3分");
}

TEST(NumberFormat, OddCodesAndValuesNeverFail) {
  const char* codes[] = {"",
                         ";",
                         "\"unclosed",
                         "[unclosed",
                         "\\",
                         "_",
                         "*",
                         "0.0E+",
                         "[$",
                         "?/",
                         "#/#/#",
                         "[h",
                         "yyyy;",
                         "0;0;0;0;0",
                         "E+0",
                         "[>100]0.0;0",
                         "0%%%%%%%%%%%%%%%%%%%%%%%%"};
  const double values[] = {0, -1.5, 1e308, -1e308, 5e-324, 123456.789};
  for (const char* code : codes) {
    for (const double value : values) {
      // Whatever the code, the text is valid UTF-8 of a bounded length.
      const std::string shown = format_number(value, code, DateSystem::from_1900);
      EXPECT_TRUE(unicode::valid_utf8(shown)) << code;
      EXPECT_LT(shown.size(), 1000u) << code;
    }
  }
  // A code longer than any spreadsheet writes is damage and reads as General.
  EXPECT_EQ(format_number(0.5, std::string(2000, '0') + "%", DateSystem::from_1900), "0.5");
  EXPECT_EQ(format_number(0.5, std::string(200, '0') + "%", DateSystem::from_1900),
            std::string(198, '0') + "50%");
  EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN(), "0.00", DateSystem::from_1900),
            "");
  EXPECT_EQ(format_number(INFINITY, "General", DateSystem::from_1900), "");
}

}  // namespace
