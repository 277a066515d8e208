
/*
 * Table tests for two number formatters, comparing exact text; a failing row prints its number.
 */
#include <gtest/gtest.h>

#include "cli/console.h"

namespace {

TEST(GroupDigits, Table) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"},         {7, "7"},           {999, "999"},           {1000, "1,000"},
      {12345, "12,345"}, {123456, "123,456"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(cli::group_digits(n), text) << n;
}

TEST(ShortDecimal, ShortestRoundTripWithOneDecimalAtLeast) {
  // Every whole number here keeps one zero after the point, and 1024.0 stays without the comma
  // that group_digits would give 1000.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"}, {12.5, "12.5"}, {0.75, "0.75"}, {1.5, "1.5"}, {0.0, "0.0"},
      {0.1, "0.1"}, {123.45, "123.45"}, {1024.0, "1024.0"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(cli::short_decimal(x), text) << x;
}

}  // namespace
