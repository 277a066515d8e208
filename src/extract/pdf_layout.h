// The reading order of the text on a page, from where it is drawn rather than when: a page may
// draw its footer, its page number or a figure's labels before its title.
//
// Pieces are grouped into lines by their distance across the writing direction, relative to
// their font size; lines read top to bottom, the pieces of a line by their place along it. Where
// several lines in a row part at one clear gutter, with wide text on both sides, the page has two
// columns there: the left one reads before the right one. Text drawn again almost on top of
// itself (fake bold, a shadow) is read once. Text at an angle to the page's lines (a watermark,
// a stamp) reads after them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace extract::pdf {

struct Point {
  double x = 0, y = 0;
};

// Text at its place on the page, in device space.
struct PlacedText {
  std::string text;  // UTF-8
  Point start;
  Point end;             // where the next glyph would start
  Point baseline{1, 0};  // the unit vector along the line
  double size = 0;       // the font size as drawn
};

// The indices of `pieces` in reading order, each piece drawn again on top of an earlier one left
// out. Pieces that tie keep the order they were drawn in.
std::vector<std::size_t> reading_order(const std::vector<PlacedText>& pieces);

}  // namespace extract::pdf
