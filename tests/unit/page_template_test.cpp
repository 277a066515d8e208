// The template the program carries: joined from src/page/web/ by the build, with the payload's
// column names written from formats/page_payload.h.

#include <gtest/gtest.h>

#include <string>

#include "formats/page_payload.h"
#include "page/template.h"
#include "page/template_check.h"

namespace {

TEST(PageTemplate, PassesTheScriptCheck) {
  EXPECT_NO_THROW(offline::_sanity_check_js(offline::page_template()));
}

TEST(PageTemplate, SpellsThePayloadAsItsWriterDoes) {
  const std::string page(offline::page_template());
  for (const page_payload::ColumnName& column : page_payload::COLUMN_NAMES) {
    const std::string line =
        "\nconst " + std::string(column.name) + " = " + std::to_string(column.column) + ";\n";
    EXPECT_NE(page.find(line), std::string::npos) << column.name;
    // Read by the loader through the name, not a number.
    EXPECT_NE(page.find("r[" + std::string(column.name) + "]"), std::string::npos) << column.name;
  }
  EXPECT_NE(page.find("\nconst NO_EXT = \"" + std::string(page_payload::NO_EXT) + "\";\n"),
            std::string::npos);
  // No row (`r`, as the loader calls one) is read by a number.
  for (int column = 0; column < 10; ++column) {
    const std::string by_number = "r[" + std::to_string(column) + "]";
    for (std::size_t at = page.find(by_number); at != std::string::npos;
         at = page.find(by_number, at + 1)) {
      const char before = at > 0 ? page[at - 1] : ' ';
      EXPECT_FALSE(before == ' ' || before == '(' || before == '[' || before == '!') << at;
    }
  }
}

// The insertion points are filled, and the placeholders the builder fills are left for it.
TEST(PageTemplate, JoinedWhole) {
  const std::string page(offline::page_template());
  EXPECT_EQ(page.find("__STYLE__"), std::string::npos);
  EXPECT_EQ(page.find("__SCRIPT__"), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_NE(page.find("<script>\n\"use strict\";\n"), std::string::npos);
  EXPECT_NE(page.find("<script type=\"text/plain\">__DATA__</script><script>unpackPiece()</script>"),
            std::string::npos);
  EXPECT_NE(page.find("<title>__TITLE__ · 离线版</title>"), std::string::npos);
}

}  // namespace
