#include "extract/ofd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "extract/snippet.h"
#include "extract/xml_package.h"

namespace extract {
namespace {

// Uncompressed bytes read of each XML part: far more than the text of a snippet, and a bound on
// the work whatever sizes the archive claims.
constexpr std::size_t PART_BYTES = 1 << 20;

// Body text in Chinese offices is set in 10.5 pt (五号), 3.7 mm: the size assumed for a text
// object that gives none. Positions and sizes in OFD are millimetres.
constexpr double DEFAULT_FONT_SIZE = 3.7;

// A new line starts where the baseline moves by more than half the font size; a gap wider than
// a third of it is a space. A Chinese font's own space is half its size, a Latin font's about a
// quarter to a third, and text set tight, as Chinese lines are, leaves no gap at all.
constexpr double LINE_MOVE = 0.5;
constexpr double WORD_GAP = 1.0 / 3.0;

struct Point {
  double x = 0, y = 0;
};

// A CTM "a b c d e f": the map from an object's own space to its boundary's.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // How much the map enlarges a length, on average over directions.
  double scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

// The placement shared by the runs of one TextObject.
struct TextFrame {
  Point origin;                     // the boundary's top left corner on the page
  double right = 0;                 // the boundary's right edge, when `bounded`
  bool bounded = false;             // the boundary has a width
  Matrix ctm;
  double size = DEFAULT_FONT_SIZE;  // in the object's own space
  Point last;                       // where the previous run of the object started
};

// One TextCode on the page.
struct Piece {
  std::string text;
  Point start;   // where its first character sits
  Point end;     // where its last character ends, estimated
  double size;   // the font size on the page
};

// The numbers of a list written with blanks between them, as far as they read as numbers.
std::vector<double> numbers(std::string_view list) {
  std::vector<double> out;
  for (std::size_t pos = 0;;) {
    pos = list.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string_view::npos) return out;
    double value = 0;
    const auto [end, error] = std::from_chars(list.data() + pos, list.data() + list.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return out;
    out.push_back(value);
    pos = static_cast<std::size_t>(end - list.data());
  }
}

// The first `count` advances of a DeltaX or DeltaY list, in which "g N v" stands for N times v.
// A list that ends early, or turns unreadable, gives fewer.
std::vector<double> advances(std::string_view list, std::size_t count) {
  std::vector<double> out;
  std::size_t pos = 0;
  const auto next_token = [&]() {
    const std::size_t start = list.find_first_not_of(" \t\r\n", pos);
    if (start == std::string_view::npos) return std::string_view();
    const std::size_t end = std::min(list.find_first_of(" \t\r\n", start), list.size());
    pos = end;
    return list.substr(start, end - start);
  };
  while (out.size() < count) {
    const std::string_view token = next_token();
    if (token.empty()) break;
    std::size_t repeat = 1;
    std::vector<double> value;
    if (token == "g") {
      const std::vector<double> times = numbers(next_token());
      value = numbers(next_token());
      if (times.size() != 1 || times[0] < 1) break;
      // Only as many copies as the run has characters, whatever the count claims.
      repeat = static_cast<std::size_t>(std::min(times[0], static_cast<double>(count)));
    } else {
      value = numbers(token);
    }
    if (value.size() != 1) break;
    for (std::size_t i = 0; i < repeat && out.size() < count; ++i) out.push_back(value[0]);
  }
  return out;
}

TextFrame frame_of(const XmlTag& text_object) {
  TextFrame frame;
  const std::vector<double> boundary = numbers(attribute(text_object, "Boundary").value_or(""));
  if (boundary.size() == 4) {
    frame.origin = {boundary[0], boundary[1]};
    frame.right = boundary[0] + boundary[2];
    frame.bounded = boundary[2] > 0;
  }
  const std::vector<double> ctm = numbers(attribute(text_object, "CTM").value_or(""));
  if (ctm.size() == 6) frame.ctm = {ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]};
  const std::vector<double> size = numbers(attribute(text_object, "Size").value_or(""));
  if (size.size() == 1 && size[0] > 0) frame.size = size[0];
  return frame;
}

// The piece a TextCode places, in page space. A run without X or Y takes the previous run's, so
// the lines of one object can share their left edge; the first run defaults to the boundary's
// corner. The end is the start plus the advances, each one the run's DeltaX or, where that
// ends, a character's width, plus the last character's width. Without the font's metrics a
// width is the one Chinese fonts give: the full size for a Chinese character, half of it for a
// Latin letter, digit or space. The boundary, where it has one, bounds the end.
Piece place(TextFrame& frame, const XmlTag& text_code, std::string text) {
  const auto coordinate = [&](std::string_view name, double previous) {
    const std::vector<double> value = numbers(attribute(text_code, name).value_or(""));
    return value.size() == 1 ? value[0] : previous;
  };
  const Point start{coordinate("X", frame.last.x), coordinate("Y", frame.last.y)};
  frame.last = start;

  const std::u32string chars = unicode::to_u32(text);
  const auto width = [&](char32_t c) { return frame.size * unicode::display_width(c) / 2; };
  const std::size_t steps = chars.empty() ? 0 : chars.size() - 1;
  const std::vector<double> dx = advances(attribute(text_code, "DeltaX").value_or(""), steps);
  const std::vector<double> dy = advances(attribute(text_code, "DeltaY").value_or(""), steps);
  Point end = start;
  for (std::size_t i = 0; i < steps; ++i) {
    end.x += i < dx.size() ? dx[i] : width(chars[i]);
    if (i < dy.size()) end.y += dy[i];
  }
  if (!chars.empty()) end.x += width(chars.back());

  const auto on_page = [&](Point p) {
    const Point mapped = frame.ctm.apply(p);
    return Point{frame.origin.x + mapped.x, frame.origin.y + mapped.y};
  };
  Piece piece{std::move(text), on_page(start), on_page(end), frame.size * frame.ctm.scale()};
  if (frame.bounded && piece.end.x > frame.right && frame.right > piece.start.x) {
    piece.end.x = frame.right;
  }
  return piece;
}

bool space_between(const Piece& previous, const Piece& next) {
  const double size = std::max(previous.size, next.size);
  if (std::abs(next.start.y - previous.end.y) > LINE_MOVE * size) return true;
  // A run that starts left of the previous one's start is another column of the same line.
  return next.start.x - previous.end.x > WORD_GAP * size || next.start.x < previous.start.x;
}

// The text read so far, with the last piece placed for the next one's spacing.
struct PageText {
  std::string text;
  std::size_t chars = 0;
  std::optional<Piece> last;  // none at the start of a page

  bool enough() const { return chars >= TEXT_ENOUGH; }

  void add(Piece piece) {
    if (piece.text.empty()) return;
    if (last && space_between(*last, piece)) text.push_back(' ');
    text += piece.text;
    chars += unicode::code_point_count(piece.text);
    last = std::move(piece);
  }

  void end_page() {
    if (!text.empty() && text.back() != ' ') text.push_back(' ');
    last.reset();
  }
};

// The runs of one page's content, in the order they are written, until the text is enough. Text
// objects may sit in layers or nested page blocks; only their own order counts.
void read_page(std::string_view xml, PageText& out) {
  // Text codes count only inside a text object, whose frame places them.
  TextFrame frame;
  bool in_text_object = false;
  for (std::optional<XmlTag> tag = next_tag(xml, 0); tag && !out.enough();
       tag = next_tag(xml, tag->end)) {
    if (tag->name == "TextObject") {
      in_text_object = tag->kind == XmlTag::Kind::start;
      if (in_text_object) frame = frame_of(*tag);
    } else if (tag->name == "TextCode" && tag->kind == XmlTag::Kind::start && in_text_object) {
      out.add(place(frame, *tag, text_at(xml, tag->end)));
    }
  }
}

// The text of every element with this local name, in order, trimmed.
std::vector<std::string> texts_of(std::string_view xml, std::string_view name) {
  std::vector<std::string> out;
  for (std::optional<XmlTag> tag = next_tag(xml, 0); tag; tag = next_tag(xml, tag->end)) {
    if (tag->name == name && tag->kind == XmlTag::Kind::start) {
      out.emplace_back(unicode::strip(text_at(xml, tag->end)));
    }
  }
  return out;
}

// The content parts of a document's pages in page order, at most `max` of them.
std::vector<std::string> page_parts(std::string_view root_xml, std::string_view root_folder,
                                    std::size_t max) {
  std::vector<std::string> out;
  for (std::optional<XmlTag> tag = next_tag(root_xml, 0); tag && out.size() < max;
       tag = next_tag(root_xml, tag->end)) {
    if (tag->name != "Page" || tag->kind == XmlTag::Kind::end) continue;
    const std::optional<std::string> location = attribute(*tag, "BaseLoc");
    if (location) out.push_back(resolve_part(root_folder, *location));
  }
  return out;
}

// The parts of one package as they are read: each once, however often the package names it,
// every one counted against the limits and the document's budget.
class Parts {
 public:
  Parts(const zip::Archive& package, Budget& budget) : package_(package), budget_(budget) {}

  // Whether another part may still be read: within OFD_MAX_PARTS and the budget.
  bool room() const { return read_.size() < OFD_MAX_PARTS && budget_.decoded > 0; }

  // The part's text; nullopt when it is missing or damaged, or no room is left to read it.
  const std::optional<std::string>& text(const std::string& name) {
    const auto found = read_.find(name);
    if (found != read_.end()) return found->second;
    static const std::optional<std::string> none;
    if (!room() || !take(budget_.objects, 1)) return none;
    return read_.emplace(name, part_text(package_, name, PART_BYTES)).first->second;
  }

 private:
  const zip::Archive& package_;
  Budget& budget_;
  std::map<std::string, std::optional<std::string>> read_;
};

}  // namespace

std::optional<std::string> ofd_snippet(Document& document) {
  const std::optional<zip::Archive> package = zip::open_archive(document);
  if (!package) return std::nullopt;
  const std::optional<std::string> entry = part_text(*package, "OFD.xml", PART_BYTES);
  if (!entry) return std::nullopt;
  const std::vector<std::string> roots = texts_of(*entry, "DocRoot");
  if (roots.empty()) return std::nullopt;

  Budget& budget = document.budget();
  Parts parts(*package, budget);
  PageText out;
  std::size_t pages_read = 0;
  std::set<std::string> documents;
  for (const std::string& root : roots) {
    if (out.enough() || pages_read == OFD_MAX_PAGES || !parts.room()) break;
    if (!take(budget.objects, 1)) break;
    const std::string root_part = resolve_part("", root);
    // A document named again is the one whose pages were read.
    if (!documents.insert(root_part).second) continue;
    const std::optional<std::string>& root_xml = parts.text(root_part);
    if (!root_xml) {
      if (budget.objects == 0) break;  // the budget ended the reading, not the package
      return std::nullopt;
    }
    for (const std::string& page : page_parts(*root_xml, folder_of(root_part),
                                              OFD_MAX_PAGES - pages_read)) {
      if (out.enough() || !parts.room() || !take(budget.objects, 1)) break;
      ++pages_read;
      const std::optional<std::string>& content = parts.text(page);
      if (!content) continue;
      read_page(*content, out);
      out.end_page();
    }
  }
  return finish_snippet(out.text);
}

}  // namespace extract
