#include "extract/pdf_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace extract::pdf {
namespace {

// Pieces whose baselines lie within this much of the font size share a line: superscripts and
// subscripts shift less, the next line lies a whole line height away.
constexpr double SAME_LINE = 0.5;
// A piece with the text of one already read, this close to it along and across the line, is the
// same text drawn again: fake bold draws it a few hundredths of an em apart, while two real
// glyphs lie at least a narrow glyph's width apart.
constexpr double DRAWN_AGAIN = 0.15;
// Fake bold draws a glyph up to four times: the pieces kept last on the line are enough to find
// each copy.
constexpr std::size_t DRAWN_AGAIN_LOOKBACK = 8;
// A gap of this many font sizes along a line parts it into segments that may belong to columns.
constexpr double SEGMENT_GAP = 1.0;
// Segments of one line whose baselines lie further apart than this much of the font size are
// blocks that only overlap in height (a stamp beside a title, a label beside a larger heading),
// and read as lines of their own, the higher first. Text that touches, a superscript or a
// subscript, stays in its segment however far it is shifted.
constexpr double SEGMENT_SAME_BASELINE = 0.35;
// Two columns need this many lines in a row with text on both sides of the gutter, and text on
// each side this many font sizes wide on average: table cells and label-value pairs are narrower
// than a column of prose.
constexpr std::size_t MIN_COLUMN_LINES = 4;
constexpr double MIN_COLUMN_WIDTH = 10.0;
// Text turned further than this from the page's direction (the cosine of a few degrees) is
// aslant: a watermark, a stamp, the label of an axis. Its pieces read after the page's text, in
// the order they are drawn, which keeps each of its lines whole.
constexpr double UPRIGHT = 0.995;
// Gutters tried per page: the gaps of the first lines that have them.
constexpr std::size_t MAX_GUTTER_CANDIDATES = 64;

struct Item {
  double u = 0, u_end = 0;  // along the page's writing direction
  double v = 0;             // across it, upwards
  double size = 1;
  std::size_t index = 0;  // in drawing order
};

struct Segment {
  std::vector<std::size_t> items;  // into the page's items, ordered along the line
  double u0 = 0, u1 = 0;
  double v = 0, size = 0;  // of its largest piece, the first of equal ones
};

struct Line {
  double v = 0;
  double size = 0;
  std::vector<std::size_t> items;
  std::vector<Segment> segments;
};

// The axis-aligned direction most pieces are written in, so that a rotated page reads as if
// upright: 0 for left to right, then counterclockwise by quarter turns.
Point writing_direction(const std::vector<PlacedText>& pieces) {
  std::array<std::size_t, 4> counts{};
  for (const PlacedText& piece : pieces) {
    const double angle = std::atan2(piece.baseline.y, piece.baseline.x);
    if (!std::isfinite(angle)) continue;
    const long quarter = std::lround(angle / (std::numbers::pi / 2));
    ++counts[static_cast<std::size_t>(((quarter % 4) + 4) % 4)];
  }
  constexpr std::array<Point, 4> axes{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  return axes[static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) -
                                       counts.begin())];
}

double dot(const Point& p, const Point& d) { return p.x * d.x + p.y * d.y; }

// The pieces written along the page's direction, placed in its frame, and apart the others.
struct Frame {
  std::vector<Item> items;
  std::vector<std::size_t> aslant;  // indices of pieces at an angle, in drawing order
};

Frame items_in_frame(const std::vector<PlacedText>& pieces) {
  const Point along = writing_direction(pieces);
  const Point up{-along.y, along.x};
  Frame frame;
  std::vector<Item>& items = frame.items;
  items.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PlacedText& piece = pieces[i];
    if (!(dot(piece.baseline, along) >= UPRIGHT)) {
      frame.aslant.push_back(i);
      continue;
    }
    Item item;
    item.u = dot(piece.start, along);
    item.u_end = std::max(item.u, dot(piece.end, along));
    item.v = dot(piece.start, up);
    item.size = piece.size > 0 && std::isfinite(piece.size) ? piece.size : 1;
    item.index = i;
    if (std::isfinite(item.u) && std::isfinite(item.u_end) && std::isfinite(item.v)) {
      items.push_back(item);
    }
  }
  return frame;
}

// Lines top to bottom, each piece in the first line whose baseline lies close enough.
std::vector<Line> group_lines(const std::vector<Item>& items) {
  std::vector<std::size_t> by_height(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) by_height[i] = i;
  std::stable_sort(by_height.begin(), by_height.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].v > items[b].v; });
  std::vector<Line> lines;
  for (std::size_t i : by_height) {
    const Item& item = items[i];
    if (lines.empty() ||
        lines.back().v - item.v > SAME_LINE * std::max(item.size, lines.back().size)) {
      lines.push_back({item.v, item.size, {}, {}});
    }
    Line& line = lines.back();
    line.size = std::max(line.size, item.size);
    line.items.push_back(i);
  }
  return lines;
}

bool drawn_again(const Item& a, const Item& b, const std::vector<PlacedText>& pieces) {
  const double near = DRAWN_AGAIN * std::max(a.size, b.size);
  return std::abs(a.u - b.u) <= near && std::abs(a.v - b.v) <= near &&
         pieces[a.index].text == pieces[b.index].text;
}

// Orders a line along its direction, leaves out what is drawn again, and parts it at wide gaps.
void arrange_line(Line& line, const std::vector<Item>& items,
                  const std::vector<PlacedText>& pieces) {
  std::sort(line.items.begin(), line.items.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].u != items[b].u) return items[a].u < items[b].u;
    return items[a].index < items[b].index;
  });
  std::vector<std::size_t> kept;
  for (std::size_t i : line.items) {
    const std::size_t from =
        kept.size() > DRAWN_AGAIN_LOOKBACK ? kept.size() - DRAWN_AGAIN_LOOKBACK : 0;
    const bool again =
        std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end(),
                    [&](std::size_t k) { return drawn_again(items[k], items[i], pieces); });
    if (again) continue;
    kept.push_back(i);
    const Item& item = items[i];
    if (line.segments.empty() ||
        item.u - line.segments.back().u1 > SEGMENT_GAP * std::max(item.size, line.size)) {
      line.segments.push_back({{}, item.u, item.u_end});
    }
    Segment& segment = line.segments.back();
    segment.items.push_back(i);
    segment.u1 = std::max(segment.u1, item.u_end);
    if (item.size > segment.size) {
      segment.size = item.size;
      segment.v = item.v;
    }
  }
  line.items = std::move(kept);
}

// The line, or the lines it holds when its segments stand at baselines clearly apart, top to
// bottom.
std::vector<Line> lines_at_baselines(Line line) {
  if (line.segments.size() < 2) return {std::move(line)};
  std::vector<Line> parts;
  for (Segment& segment : line.segments) {
    auto part = std::find_if(parts.begin(), parts.end(), [&](const Line& p) {
      return std::abs(p.v - segment.v) <= SEGMENT_SAME_BASELINE * std::max(p.size, segment.size);
    });
    if (part == parts.end()) {
      part = parts.insert(parts.end(), Line{segment.v, segment.size, {}, {}});
    }
    part->size = std::max(part->size, segment.size);
    part->items.insert(part->items.end(), segment.items.begin(), segment.items.end());
    part->segments.push_back(std::move(segment));
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Line& a, const Line& b) { return a.v > b.v; });
  return parts;
}

// Two columns: the lines [first, last] part at the strip (left, right) and read as the left
// column, then the right one.
struct Columns {
  std::size_t first = 0, last = 0;
  double left = 0, right = 0;
  std::size_t score = 0;  // lines with text on both sides
};

enum class Side { none, left, right, both, crossing };

Side side_of(const Line& line, double left, double right) {
  bool has_left = false, has_right = false;
  for (const Segment& segment : line.segments) {
    if (segment.u1 <= left) {
      has_left = true;
    } else if (segment.u0 >= right) {
      has_right = true;
    } else {
      return Side::crossing;
    }
  }
  if (has_left && has_right) return Side::both;
  return has_left ? Side::left : has_right ? Side::right : Side::none;
}

// The lines around the gutter (left, right) that read as two columns, if they are clear ones:
// no line crosses the gutter between the first and the last with text on both sides, enough
// lines have it, and the text on each side is wide.
std::optional<Columns> columns_at(const std::vector<Line>& lines, double left, double right) {
  std::vector<Side> sides(lines.size());
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    sides[i] = side_of(lines[i], left, right);
    if (sides[i] == Side::both) {
      if (!first) first = i;
      last = i;
    }
  }
  if (!first) return std::nullopt;
  Columns columns{*first, *last, left, right, 0};
  double left_width = 0, right_width = 0, size = 0;
  for (std::size_t i = *first; i <= *last; ++i) {
    if (sides[i] == Side::crossing) return std::nullopt;
    if (sides[i] != Side::both) continue;
    ++columns.score;
    size += lines[i].size;
    for (const Segment& segment : lines[i].segments) {
      (segment.u1 <= left ? left_width : right_width) += segment.u1 - segment.u0;
    }
  }
  if (columns.score < MIN_COLUMN_LINES) return std::nullopt;
  const double average_size = size / static_cast<double>(columns.score);
  if (std::min(left_width, right_width) / static_cast<double>(columns.score) <
      MIN_COLUMN_WIDTH * average_size) {
    return std::nullopt;
  }
  // A column's lines that end short or start late reach on either side of the region.
  while (columns.first > 0 && sides[columns.first - 1] != Side::crossing) --columns.first;
  while (columns.last + 1 < lines.size() && sides[columns.last + 1] != Side::crossing) {
    ++columns.last;
  }
  return columns;
}

// The clearest two columns of the page, tried at the middle of the gaps that its lines leave.
std::optional<Columns> find_columns(const std::vector<Line>& lines) {
  std::optional<Columns> best;
  std::size_t tried = 0;
  for (const Line& line : lines) {
    for (std::size_t s = 1; s < line.segments.size() && tried < MAX_GUTTER_CANDIDATES; ++s) {
      const double gap0 = line.segments[s - 1].u1, gap1 = line.segments[s].u0;
      const double quarter = (gap1 - gap0) / 4;
      ++tried;
      const std::optional<Columns> found = columns_at(lines, gap0 + quarter, gap1 - quarter);
      if (found && (!best || found->score > best->score)) best = found;
    }
  }
  return best;
}

}  // namespace

std::vector<std::size_t> reading_order(const std::vector<PlacedText>& pieces) {
  const Frame frame = items_in_frame(pieces);
  const std::vector<Item>& items = frame.items;
  std::vector<Line> lines;
  for (Line& line : group_lines(items)) {
    arrange_line(line, items, pieces);
    for (Line& part : lines_at_baselines(std::move(line))) lines.push_back(std::move(part));
  }
  const std::optional<Columns> columns = find_columns(lines);
  std::vector<std::size_t> order;
  order.reserve(pieces.size());
  auto append = [&](const std::vector<std::size_t>& line_items) {
    for (std::size_t i : line_items) order.push_back(items[i].index);
  };
  auto append_side = [&](bool left_side) {
    for (std::size_t l = columns->first; l <= columns->last; ++l) {
      for (const Segment& segment : lines[l].segments) {
        if ((segment.u1 <= columns->left) == left_side) append(segment.items);
      }
    }
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (columns && l == columns->first) {
      append_side(true);
      append_side(false);
      l = columns->last;
      continue;
    }
    append(lines[l].items);
  }
  order.insert(order.end(), frame.aslant.begin(), frame.aslant.end());
  return order;
}

}  // namespace extract::pdf
