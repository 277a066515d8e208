#include "extract/pdf_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using extract::pdf::PlacedText;

// Text at (x, y), its glyphs half an em wide along `baseline`.
struct At {
  std::string text;
  double x, y;
  double size = 10;
  extract::pdf::Point baseline{1, 0};
};

// The pieces' texts in reading order, joined by "|".
std::string read_in_order(const std::vector<At>& layout) {
  std::vector<PlacedText> pieces;
  for (const At& at : layout) {
    PlacedText piece;
    piece.text = at.text;
    piece.start = {at.x, at.y};
    const double width = 0.5 * at.size * static_cast<double>(at.text.size());
    piece.end = {at.x + width * at.baseline.x, at.y + width * at.baseline.y};
    piece.baseline = at.baseline;
    piece.size = at.size;
    pieces.push_back(piece);
  }
  std::string out;
  for (std::size_t i : extract::pdf::reading_order(pieces)) {
    out += (out.empty() ? "" : "|") + pieces.at(i).text;
  }
  return out;
}

// Five lines of a column of prose, each 25 characters (125 points) wide, at x.
std::vector<At> column(char name, double x) {
  std::vector<At> lines;
  for (int i = 0; i < 5; ++i) {
    lines.push_back(
        {std::string(1, name) + std::to_string(i) + std::string(23, '.'), x, 700.0 - 14 * i});
  }
  return lines;
}

std::string column_text(char name) {
  std::string out;
  for (const At& line : column(name, 0)) out += (out.empty() ? "" : "|") + line.text;
  return out;
}

TEST(PdfLayout, ReadsLinesTopToBottomAndEachLineLeftToRight) {
  const struct {
    const char* what;
    std::vector<At> layout;
    std::string expected;
  } cases[] = {
      {"the footer drawn first, the title last",
       {{"3", 300, 40}, {"Body", 72, 600}, {"Title", 72, 750}},
       "Title|Body|3"},
      {"two runs on one baseline drawn right to left",
       {{"world", 130, 700}, {"hello", 72, 700}},
       "hello|world"},
      {"a superscript shifted less than half the font size stays on its line",
       {{"note", 200, 700}, {"x", 72, 700}, {"2", 77, 704}},
       "x|2|note"},
      // Whether two baselines 12 points apart share a line depends on the font size.
      {"a line of large type whose baselines differ a little",
       {{"A", 72, 700, 40}, {"B", 200, 712, 40}},
       "A|B"},
      {"two lines of small type as far apart", {{"A", 72, 700}, {"B", 200, 712}}, "B|A"},
      // Blocks side by side whose baselines lie over a third of an em apart read as lines of
      // their own, the higher first: a stamp beside the title of an invoice.
      {"a stamp beside a title, its baseline lower",
       {{"Stamp", 28, 375.8, 19}, {"Title", 160, 382.9, 16}, {"Field", 28, 350}},
       "Title|Stamp|Field"},
      {"a heading beside a label, the heading higher",
       {{"Label", 28, 700, 10}, {"Heading", 120, 704, 10}},
       "Heading|Label"},
      {"cells of one row a little apart",
       {{"Cell", 28, 700, 10}, {"Next", 120, 703, 10}},
       "Cell|Next"},
      {"a subscript touching its text stays on its line however far",
       {{"H", 72, 700}, {"2", 77, 696}, {"O", 82, 700}, {"water", 150, 700}},
       "H|2|O|water"},
      {"pieces at the same place keep their drawing order",
       {{"a", 72, 700}, {"b", 72, 700}},
       "a|b"},
      {"a watermark across the page drawn first",
       {{"DRAFT", 100, 100, 40, {0.8, 0.6}}, {"Body", 72, 700}, {"Foot", 72, 50}},
       "Body|Foot|DRAFT"},
      // A page turned a quarter: lines go up the page, and the first line is the leftmost.
      {"a page written bottom to top",
       {{"second", 120, 72, 10, {0, 1}}, {"first", 100, 72, 10, {0, 1}}},
       "first|second"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_in_order(c.layout), c.expected) << c.what;
}

TEST(PdfLayout, TextDrawnAgainAlmostOnItselfIsReadOnce) {
  const struct {
    const char* what;
    std::vector<At> layout;
    std::string expected;
  } cases[] = {
      {"a glyph drawn three times a third of a point apart",
       {{"H", 72, 700}, {"H", 72.3, 700}, {"H", 72.6, 700.3}, {"i", 77, 700}},
       "H|i"},
      {"a word drawn four times, each copy whole",
       {{"Bold", 72, 700},
        {"Bold", 72.4, 700},
        {"Bold", 72.8, 700},
        {"Bold", 73.2, 700},
        {"after", 100, 700}},
       "Bold|after"},
      {"a word drawn twice glyph by glyph",
       {{"O", 72, 700}, {"O", 72.5, 700}, {"K", 77, 700}, {"K", 77.5, 700}},
       "O|K"},
      // Real repeated letters lie a glyph's width apart, and the same text elsewhere is more.
      {"two letters l side by side", {{"l", 72, 700}, {"l", 74.8, 700}}, "l|l"},
      {"a copy a line below", {{"x", 72, 700}, {"x", 72.5, 688}}, "x|x"},
      {"different glyphs at one place", {{"a", 72, 700}, {"b", 72.2, 700}}, "a|b"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_in_order(c.layout), c.expected) << c.what;
}

TEST(PdfLayout, ReadsTwoColumnsOneAfterTheOtherWhereAClearGutterPartsThem) {
  const std::string left = column_text('L'), right = column_text('R');
  // Drawn line by line across the page, as some producers do.
  std::vector<At> across;
  const std::vector<At> left_lines = column('L', 72), right_lines = column('R', 230);
  for (std::size_t i = 0; i < left_lines.size(); ++i) {
    across.push_back(left_lines[i]);
    across.push_back(right_lines[i]);
  }
  std::vector<At> with_title = across;
  with_title.push_back({"A title as wide as both columns.......", 72, 740});
  with_title.push_back({"A footnote as wide as both columns....", 72, 600});
  std::vector<At> short_columns;
  for (std::size_t i = 0; i < 3; ++i) {
    short_columns.push_back(left_lines[i]);
    short_columns.push_back(right_lines[i]);
  }
  std::vector<At> crossed = across;
  crossed.push_back({"A line across the gutter..............", 72, 672 + 7});
  const struct {
    const char* what;
    std::vector<At> layout;
    std::string expected;
  } cases[] = {
      {"two columns", across, left + "|" + right},
      {"two columns under a title and over a footnote", with_title,
       "A title as wide as both columns.......|" + left + "|" + right +
           "|A footnote as wide as both columns...."},
      // Too few lines to tell columns from a table: read row by row.
      {"three lines only", short_columns,
       left_lines[0].text + "|" + right_lines[0].text + "|" + left_lines[1].text + "|" +
           right_lines[1].text + "|" + left_lines[2].text + "|" + right_lines[2].text},
  };
  for (const auto& c : cases) EXPECT_EQ(read_in_order(c.layout), c.expected) << c.what;
  // A line that crosses the gutter in the middle leaves too few lines on either side of it.
  EXPECT_EQ(read_in_order(crossed).find(right_lines[0].text),
            read_in_order(crossed).find(left_lines[0].text) + left_lines[0].text.size() + 1);
}

TEST(PdfLayout, ReadsATableOfNarrowCellsRowByRow) {
  std::vector<At> table;
  std::string expected;
  for (int row = 0; row < 6; ++row) {
    const std::string label = "Label" + std::to_string(row), value = "Value" + std::to_string(row);
    // The values drawn first, then the labels.
    table.push_back({value, 200, 700.0 - 14 * row});
    expected += (expected.empty() ? "" : "|") + label + "|" + value;
  }
  for (int row = 0; row < 6; ++row) {
    table.push_back({"Label" + std::to_string(row), 72, 700.0 - 14 * row});
  }
  EXPECT_EQ(read_in_order(table), expected);
}

}  // namespace
