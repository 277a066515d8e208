#include "extract/ooxml_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "extract/reading_order.h"
#include "extract/word_lists.h"
#include "extract/xml_package.h"

namespace extract {
namespace {

using Kind = XmlTag::Kind;

// Elements whose whole content no reader sees: deleted and moved-away revisions, the readings
// set above ruby text, and the copy of alternate content kept for older programs (the chosen
// copy is read instead).
constexpr std::array<std::string_view, 5> UNSEEN = {"del", "moveFrom", "rt", "Fallback",
                                                    "delInstrText"};

bool is_unseen(std::string_view name) {
  return std::find(UNSEEN.begin(), UNSEEN.end(), name) != UNSEEN.end();
}

// Passes over the content of an unseen element: `depth` counts the open elements of its name,
// so that one nested in itself ends where it should.
struct Unseen {
  std::string_view name;
  int depth = 0;

  bool active() const { return depth > 0; }
  // Whether the tag belongs to the unseen content (the closing tag included).
  bool takes(const XmlTag& tag) {
    if (active()) {
      if (tag.name == name) {
        if (tag.kind == Kind::start) ++depth;
        if (tag.kind == Kind::end) --depth;
      }
      return true;
    }
    if (tag.kind == Kind::start && is_unseen(tag.name)) {
      name = tag.name;
      depth = 1;
      return true;
    }
    return false;
  }
};

bool is_off(const std::optional<std::string>& value) {
  return value && (*value == "0" || *value == "false" || *value == "off");
}

std::int64_t coordinate(const XmlTag& tag, std::string_view name) {
  const std::optional<std::string> text = attribute(tag, name);
  std::int64_t value = 0;
  if (!text ||
      std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc{}) {
    return 0;
  }
  return value;
}

struct Shape {
  std::string text;
  int rank = 1;  // 0 the title, 1 the content, 2 date, footer and slide number (RANKS in all)
  bool placeholder = false;
  std::string type, index;  // of a placeholder, as written ("" for none)
  bool placed = false;
  bool sized = false;
  std::int64_t x = 0, y = 0, height = 0;
};

constexpr int RANKS = 3;

int rank_of_placeholder(const std::optional<std::string>& type) {
  if (!type) return 1;
  if (*type == "title" || *type == "ctrTitle") return 0;
  if (*type == "dt" || *type == "ftr" || *type == "sldNum") return 2;
  return 1;
}

// The shapes of a slide, layout or master part, each with its text, placeholder and place; a
// group is one shape at its own place.
std::vector<Shape> shapes_of(std::string_view xml) {
  std::vector<Shape> shapes;
  Unseen unseen;
  int depth = 0;        // elements open around the tag in hand
  int tree_depth = -1;  // depth of the shape tree's children, once inside it
  for (std::optional<XmlTag> tag = next_tag(xml, 0); tag; tag = next_tag(xml, tag->end)) {
    if (unseen.takes(*tag)) continue;
    if (tag->kind == Kind::end) {
      if (tag->name == "p" && tree_depth >= 0 && depth > tree_depth && !shapes.empty()) {
        shapes.back().text += '\n';
      }
      --depth;
      if (tree_depth >= 0 && depth < tree_depth) tree_depth = -1;
      continue;
    }
    const std::string_view name = tag->name;
    if (tree_depth >= 0 && depth == tree_depth && tag->kind == Kind::start && name != "nvGrpSpPr" &&
        name != "grpSpPr" && name != "extLst") {
      shapes.emplace_back();
    }
    if (tree_depth >= 0 && depth > tree_depth && !shapes.empty()) {
      Shape& shape = shapes.back();
      if (name == "t" && tag->kind == Kind::start) {
        shape.text += text_at(xml, tag->end);
      } else if (name == "br") {
        shape.text += ' ';
      } else if (name == "ph" && !shape.placeholder) {
        const std::optional<std::string> type = attribute(*tag, "type");
        shape.placeholder = true;
        shape.rank = rank_of_placeholder(type);
        shape.type = type.value_or("");
        shape.index = attribute(*tag, "idx").value_or("");
      } else if (name == "off" && !shape.placed) {
        shape.placed = true;
        shape.x = coordinate(*tag, "x");
        shape.y = coordinate(*tag, "y");
      } else if (name == "ext" && shape.placed && !shape.sized && attribute(*tag, "cy")) {
        // The size that follows the shape's offset.
        shape.sized = true;
        shape.height = coordinate(*tag, "cy");
      }
    }
    if (tag->kind == Kind::start) {
      ++depth;
      if (name == "spTree") tree_depth = depth;
    }
  }
  return shapes;
}

// The inherited placeholder that `shape` takes its place from: the one of the same index, or,
// when the shape names none, the one of the same type. A layout's body placeholders are written
// without a type, a master's with "body".
const PlaceholderPlace* inherited_place(const Shape& shape, const PlaceholderPlaces& places) {
  for (const PlaceholderPlace& place : places) {
    if (!shape.index.empty() ? place.index == shape.index : place.type == shape.type) return &place;
  }
  if (shape.index.empty() && shape.type.empty()) {
    for (const PlaceholderPlace& place : places)
      if (place.type == "body") return &place;
  }
  return nullptr;
}

}  // namespace

std::string word_text(std::string_view xml, ListNumbers* lists) {
  std::string flow, boxes;
  Unseen unseen;
  int box_depth = 0;
  bool in_run = false, in_run_properties = false, run_hidden = false;
  int list_level = 0;
  int footnotes = 0, endnotes = 0;
  for (std::optional<XmlTag> tag = next_tag(xml, 0); tag; tag = next_tag(xml, tag->end)) {
    if (unseen.takes(*tag)) continue;
    std::string& out = box_depth > 0 ? boxes : flow;
    const std::string_view name = tag->name;
    const bool opens = tag->kind != Kind::end;
    if (name == "txbxContent") {
      if (tag->kind == Kind::start) ++box_depth;
      if (tag->kind == Kind::end && box_depth > 0) --box_depth;
    } else if (name == "r") {
      in_run = tag->kind == Kind::start;
      run_hidden = false;
    } else if (name == "rPr" && in_run) {
      in_run_properties = tag->kind == Kind::start;
    } else if (name == "vanish" && in_run_properties && opens) {
      run_hidden = !is_off(prefixed_attribute(*tag, "val"));
    } else if (name == "ilvl" && opens) {
      list_level = std::clamp(coordinate(*tag, "w:val"), std::int64_t{0}, std::int64_t{8});
    } else if (name == "numId" && opens && lists) {
      // The paragraph's number, drawn before its text.
      const std::string label =
          lists->next(prefixed_attribute(*tag, "val").value_or(""), static_cast<int>(list_level));
      if (!label.empty()) out += label + ' ';
    } else if (name == "t" && tag->kind == Kind::start && !run_hidden) {
      out += text_at(xml, tag->end);
    } else if ((name == "tab" || name == "br" || name == "cr") && in_run && !in_run_properties &&
               opens) {
      out += ' ';
    } else if (name == "footnoteReference" && opens && !in_run_properties) {
      // The note's mark, as the page shows it: footnotes 1, 2, 3…, endnotes i, ii, iii….
      if (!attribute(*tag, "w:customMarkFollows")) out += list_number(++footnotes, "decimal");
    } else if (name == "endnoteReference" && opens && !in_run_properties) {
      if (!attribute(*tag, "w:customMarkFollows")) out += list_number(++endnotes, "lowerRoman");
    } else if (name == "p") {
      if (tag->kind == Kind::end) out += '\n';
      list_level = 0;
    }
  }
  if (!boxes.empty()) flow += '\n' + boxes;
  return flow;
}

PlaceholderPlaces placeholder_places(std::string_view xml, const PlaceholderPlaces& inherited) {
  PlaceholderPlaces places;
  for (Shape& shape : shapes_of(xml)) {
    if (!shape.placeholder) continue;
    PlaceholderPlace place{.type = shape.type, .index = shape.index};
    if (shape.placed) {
      place.x = shape.x;
      place.y = shape.y;
      place.height = shape.height;
    } else if (const PlaceholderPlace* from = inherited_place(shape, inherited)) {
      place.x = from->x;
      place.y = from->y;
      place.height = from->height;
    } else {
      continue;
    }
    places.push_back(std::move(place));
  }
  return places;
}

std::string slide_text(std::string_view xml, const PlaceholderPlaces& inherited) {
  std::vector<Shape> shapes = shapes_of(xml);
  for (Shape& shape : shapes) {
    if (!shape.placeholder || shape.placed) continue;
    if (const PlaceholderPlace* from = inherited_place(shape, inherited)) {
      shape.placed = true;
      shape.x = from->x;
      shape.y = from->y;
      shape.height = from->height;
    }
  }
  // By rank; within one, the shapes without a place of their own first, in stream order, then
  // the placed ones line by line.
  std::vector<std::size_t> order;
  for (int rank = 0; rank < RANKS; ++rank) {
    std::vector<std::size_t> placed;
    std::vector<PlacedBox> boxes;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (shapes[i].rank != rank) continue;
      if (!shapes[i].placed) {
        order.push_back(i);
        continue;
      }
      placed.push_back(i);
      boxes.push_back({.top = static_cast<double>(shapes[i].y),
                       .left = static_cast<double>(shapes[i].x),
                       .height = static_cast<double>(shapes[i].height)});
    }
    for (const std::size_t k : reading_order(boxes)) order.push_back(placed[k]);
  }
  std::string out;
  for (const std::size_t i : order) {
    if (shapes[i].text.empty()) continue;
    if (!out.empty()) out += '\n';
    out += shapes[i].text;
  }
  return out;
}

}  // namespace extract
