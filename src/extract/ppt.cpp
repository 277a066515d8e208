#include "extract/ppt.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/little_endian.h"
#include "base/unicode.h"
#include "extract/reading_order.h"

namespace extract {
namespace {

using base::u16_at;
using base::u32_at;

constexpr std::uint16_t RT_DOCUMENT = 0x03E8;
constexpr std::uint16_t RT_SLIDE = 0x03EE;
constexpr std::uint16_t RT_SLIDE_PERSIST_ATOM = 0x03F3;
constexpr std::uint16_t RT_TEXT_CHARS_ATOM = 0x0FA0;
constexpr std::uint16_t RT_TEXT_BYTES_ATOM = 0x0FA8;
constexpr std::uint16_t RT_SLIDE_LIST_WITH_TEXT = 0x0FF0;
constexpr std::uint16_t RT_USER_EDIT_ATOM = 0x0FF5;
constexpr std::uint16_t RT_PERSIST_DIRECTORY_ATOM = 0x1772;

constexpr std::uint16_t RT_PLACEHOLDER_ATOM = 0x0BC3;
constexpr std::uint16_t RT_OUTLINE_TEXT_REF_ATOM = 0x0F9E;
constexpr std::uint16_t RT_TEXT_HEADER_ATOM = 0x0F9F;
// Drawing records, inside a slide's PPDrawing.
constexpr std::uint16_t RT_SHAPE_GROUP = 0xF003;
constexpr std::uint16_t RT_SHAPE = 0xF004;
constexpr std::uint16_t RT_FSPGR = 0xF009;
constexpr std::uint16_t RT_FSP = 0xF00A;
constexpr std::uint16_t RT_CHILD_ANCHOR = 0xF00F;
constexpr std::uint16_t RT_CLIENT_ANCHOR = 0xF010;
constexpr std::uint32_t FSP_GROUP = 0x1;  // the shape stands for the group that holds it

// Text types of a TextHeaderAtom, and placeholder kinds of a PlaceholderAtom, that are titles.
constexpr std::uint32_t TEXT_TYPE_TITLE = 0;
constexpr std::uint32_t TEXT_TYPE_CENTER_TITLE = 6;
constexpr std::uint8_t PLACEHOLDER_TITLE = 0x0D;
constexpr std::uint8_t PLACEHOLDER_CENTER_TITLE = 0x0F;
constexpr std::uint8_t PLACEHOLDER_VERTICAL_TITLE = 0x11;

constexpr std::uint16_t CONTAINER_VERSION = 0xF;
constexpr std::uint16_t SLIDE_LIST_OF_SLIDES = 0;  // the other instances list masters and notes
constexpr std::size_t HEADER_SIZE = 8;
constexpr std::size_t USER_EDIT_SIZE = 28;

// Records and directory entries looked at in one call. A real presentation's top level, document
// container and first ten slides take a few thousand; this only stops crafted streams.
constexpr std::size_t MAX_STEPS = 1 << 18;
// Saves that appended an edit to the stream, followed back from the newest.
constexpr std::size_t MAX_EDITS = 64;

struct Budget {
  std::size_t steps = MAX_STEPS;
  bool take() {
    if (steps == 0) return false;
    --steps;
    return true;
  }
};

struct Record {
  std::uint16_t version = 0;
  std::uint16_t instance = 0;
  std::uint16_t type = 0;
  std::size_t body = 0;  // offset of the data after the header
  std::size_t length = 0;
  bool container() const { return version == CONTAINER_VERSION; }
  std::size_t end() const { return body + length; }
};

// The record at `pos` when its header and data both end by `end` (its parent's end).
std::optional<Record> record_at(std::string_view s, std::size_t pos, std::size_t end) {
  if (pos > end || end - pos < HEADER_SIZE) return std::nullopt;
  const std::uint16_t ver_instance = u16_at(s, pos);
  Record record{.version = static_cast<std::uint16_t>(ver_instance & 0xF),
                .instance = static_cast<std::uint16_t>(ver_instance >> 4),
                .type = u16_at(s, pos + 2),
                .body = pos + HEADER_SIZE,
                .length = u32_at(s, pos + 4)};
  if (record.length > end - record.body) return std::nullopt;
  return record;
}

enum class Kind { atom, container };

// A record a persist directory or an edit points at, when it has the type expected.
std::optional<Record> record_of_type(std::string_view s, std::size_t pos, std::uint16_t type,
                                     Kind kind) {
  std::optional<Record> record = record_at(s, pos, s.size());
  if (!record || record->type != type || record->container() != (kind == Kind::container))
    return std::nullopt;
  return record;
}

// Direct children of `parent`, up to the first one that does not fit.
template <typename Visit>
void for_each_child(std::string_view s, const Record& parent, Budget& budget, Visit visit) {
  std::size_t pos = parent.body;
  while (budget.take()) {
    const std::optional<Record> child = record_at(s, pos, parent.end());
    if (!child || !visit(*child)) return;
    pos = child->end();
  }
}

bool is_text_atom(const Record& record) {
  return !record.container() &&
         (record.type == RT_TEXT_CHARS_ATOM || record.type == RT_TEXT_BYTES_ATOM);
}

// ---- text ----

// Collapses white space and drops control characters while appending, up to a code point limit.
struct TextSink {
  std::string out = {};
  std::size_t count = 0;
  std::size_t limit = 0;
  bool pending_space = false;

  bool full() const { return count >= limit; }
  void put(char32_t c) {
    // Paragraph ends (CR), line breaks (VT) and tabs separate words like spaces do.
    if (c == U'\r' || c == U'\v' || c == U'\t' || unicode::is_space(c)) {
      pending_space = !out.empty();
      return;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF)) return;
    // A space goes out only with a character after it, so the text never ends in one.
    const std::size_t needed = pending_space ? 2 : 1;
    if (count + needed > limit) {
      count = limit;
      return;
    }
    if (pending_space) {
      out.push_back(' ');
      ++count;
      pending_space = false;
    }
    unicode::append_utf8(out, c);
    ++count;
  }
};

// One text atom as UTF-8, at most `limit` code points. TextCharsAtom holds UTF-16LE; each byte
// of a TextBytesAtom is the code point of the same value.
std::string atom_text(std::string_view s, const Record& atom, std::size_t limit) {
  TextSink sink{.limit = limit};
  const std::string_view data = s.substr(atom.body, atom.length);
  if (atom.type == RT_TEXT_BYTES_ATOM) {
    for (std::size_t i = 0; i < data.size() && !sink.full(); ++i)
      sink.put(static_cast<unsigned char>(data[i]));
    return std::move(sink.out);
  }
  for (std::size_t i = 0; i + 1 < data.size() && !sink.full(); i += 2) {
    const char32_t unit = u16_at(data, i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < data.size()) {
      const char32_t low = u16_at(data, i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        sink.put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    sink.put(unit);  // a lone surrogate is dropped by put
  }
  return std::move(sink.out);
}

// The text atoms of one slide, within PPT_SLIDE_TEXT_LIMIT code points joined.
struct SlideText {
  std::vector<std::string> atoms;
  std::size_t count = 0;  // code points of the atoms joined by spaces

  bool full() const { return count >= PPT_SLIDE_TEXT_LIMIT; }
  void add(std::string_view s, const Record& atom) {
    const std::size_t gap = atoms.empty() ? 0 : 1;
    if (count + gap >= PPT_SLIDE_TEXT_LIMIT) return;
    std::string text = atom_text(s, atom, PPT_SLIDE_TEXT_LIMIT - count - gap);
    if (text.empty()) return;
    count += gap + unicode::code_point_count(text);
    atoms.push_back(std::move(text));
  }
  std::string joined() const {
    std::string out;
    for (const std::string& atom : atoms) {
      if (!out.empty()) out.push_back(' ');
      out += atom;
    }
    return out;
  }
};

// ---- reading order ----

// The text bodies the slide list keeps for one slide: one per TextHeaderAtom (a text atom with
// no header before it makes its own), which the slide's shapes refer to by index.
struct ListEntry {
  bool title = false;
  bool placed = false;  // a shape of the drawing shows it, so it goes where that shape stands
  std::vector<Record> atoms = {};
};

// A rectangle in the slide's master units (576 an inch), or in a group's own coordinates.
struct Rect {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

// A shape or a group of the drawing; node 0 is the slide itself, so that text atoms outside
// every shape have a home.
struct Node {
  std::size_t parent = 0;
  std::optional<Rect> at = {};     // on the slide
  std::optional<Rect> space = {};  // a group's coordinates for the shapes inside it
  bool title = false;
  bool group_frame = false;  // the first shape of a group, whose anchor places the group
  std::optional<std::size_t> list_text = {};  // index of a text header in the slide's list entry
  std::vector<Record> atoms = {};
  std::vector<bool> dropped = {};  // per atom: the same text as a list entry that keeps its place
};

bool is_title_text_type(std::uint32_t type) {
  return type == TEXT_TYPE_TITLE || type == TEXT_TYPE_CENTER_TITLE;
}

bool is_title_placeholder(std::uint8_t placement) {
  return placement == PLACEHOLDER_TITLE || placement == PLACEHOLDER_CENTER_TITLE ||
         placement == PLACEHOLDER_VERTICAL_TITLE;
}

// An anchor's rectangle. A slide's anchor is written top first, in two or four bytes a side; a
// child anchor and a group's coordinates (FSPGR), left first in four.
std::optional<Rect> anchor_rect(std::string_view s, const Record& anchor) {
  const auto i32 = [&](std::size_t at) {
    return static_cast<double>(static_cast<std::int32_t>(u32_at(s, anchor.body + at)));
  };
  const auto i16 = [&](std::size_t at) {
    return static_cast<double>(static_cast<std::int16_t>(u16_at(s, anchor.body + at)));
  };
  if (anchor.type == RT_CLIENT_ANCHOR && anchor.length == 8)
    return Rect{.top = i16(0), .left = i16(2), .bottom = i16(6), .right = i16(4)};
  if (anchor.length < 16) return std::nullopt;
  if (anchor.type == RT_CLIENT_ANCHOR)
    return Rect{.top = i32(0), .left = i32(4), .bottom = i32(12), .right = i32(8)};
  return Rect{.top = i32(4), .left = i32(0), .bottom = i32(12), .right = i32(8)};
}

// `inner`, in the coordinates of group `group`, on the slide: the group's coordinates stretch
// over the place its own anchor gives it. Without that pair the shape stands where its group
// does.
Rect on_slide(const Rect& inner, const Node& group) {
  if (!group.at) return inner;
  if (!group.space) return *group.at;
  const Rect& from = *group.space;
  const Rect& to = *group.at;
  const double height = from.bottom - from.top;
  const double width = from.right - from.left;
  const double y = height != 0 ? (to.bottom - to.top) / height : 0;
  const double x = width != 0 ? (to.right - to.left) / width : 0;
  return Rect{.top = to.top + (inner.top - from.top) * y,
              .left = to.left + (inner.left - from.left) * x,
              .bottom = to.top + (inner.bottom - from.top) * y,
              .right = to.left + (inner.right - from.left) * x};
}

// What the atoms inside a shape say about it: where it stands, whether it is the title (by its
// placeholder: writers give every text box's header a text type, some the title's), and whether
// its text is kept in the slide list.
void note_shape_atom(std::string_view s, const Record& atom, std::vector<Node>& nodes,
                     std::size_t shape) {
  Node& node = nodes[shape];
  // A group's frame speaks for the group, which is placed in its own parent's coordinates.
  Node& placed = node.group_frame ? nodes[node.parent] : node;
  switch (atom.type) {
    case RT_FSP:
      if (atom.length >= 8 && (u32_at(s, atom.body + 4) & FSP_GROUP) != 0) node.group_frame = true;
      break;
    case RT_FSPGR:
      // Only a group's frame holds one, and writers put it before the frame's FSP.
      if (atom.length >= 16 && shape != 0 && node.parent != 0) {
        node.group_frame = true;
        nodes[node.parent].space = anchor_rect(s, atom);
      }
      break;
    case RT_CLIENT_ANCHOR:
    case RT_CHILD_ANCHOR:
      if (!placed.at && &placed != &nodes[0]) {
        if (const std::optional<Rect> rect = anchor_rect(s, atom))
          placed.at = on_slide(*rect, nodes[placed.parent]);
      }
      break;
    case RT_PLACEHOLDER_ATOM:
      if (atom.length >= 8 && is_title_placeholder(static_cast<std::uint8_t>(s[atom.body + 4])))
        node.title = true;
      break;
    case RT_OUTLINE_TEXT_REF_ATOM:
      if (atom.length >= 4) node.list_text = u32_at(s, atom.body);
      break;
    default:
      break;
  }
}

// The drawing of a slide: its shapes and groups in stream order. Containers past PPT_MAX_DEPTH
// are skipped whole.
std::vector<Node> read_drawing(std::string_view s, const Record& slide, Budget& budget) {
  std::vector<Node> nodes(1);
  struct Level {
    std::size_t end;
    std::size_t node;
  };
  std::vector<Level> levels = {{slide.end(), 0}};
  std::size_t pos = slide.body;
  while (!levels.empty() && budget.take()) {
    const std::optional<Record> record = record_at(s, pos, levels.back().end);
    if (!record) {
      // The container's end, or a record too long for it: nothing after it there can be found.
      pos = levels.back().end;
      levels.pop_back();
      continue;
    }
    const std::size_t node = levels.back().node;
    if (record->container() && levels.size() < PPT_MAX_DEPTH) {
      std::size_t inner = node;
      if (record->type == RT_SHAPE_GROUP || record->type == RT_SHAPE) {
        inner = nodes.size();
        nodes.push_back({.parent = node});
      }
      levels.push_back({record->end(), inner});
      pos = record->body;
      continue;
    }
    if (is_text_atom(*record)) {
      // Text outside every shape stands on its own, in stream order.
      if (node == 0) nodes.push_back({});
      nodes[node == 0 ? nodes.size() - 1 : node].atoms.push_back(*record);
    } else if (!record->container() && node != 0) {
      note_shape_atom(s, *record, nodes, node);
    }
    pos = record->end();
  }
  for (Node& node : nodes) node.dropped.assign(node.atoms.size(), false);
  return nodes;
}

// A shape that shows what the slide list already holds is the same placeholder written twice:
// the list entry then goes where the shape stands, or, when the shape has no place of its own,
// keeps its place and the shape's copy is dropped.
void match_list_text(std::string_view s, std::vector<Node>& nodes,
                     std::vector<ListEntry>& entries) {
  if (entries.empty()) return;
  std::vector<std::string> listed;
  for (const ListEntry& entry : entries) {
    SlideText text;
    for (const Record& atom : entry.atoms) text.add(s, atom);
    listed.push_back(text.joined());
  }
  for (Node& node : nodes) {
    if (node.list_text && *node.list_text < entries.size()) {
      ListEntry& entry = entries[*node.list_text];
      entry.placed = true;
      node.title = node.title || entry.title;
    }
    for (std::size_t i = 0; i < node.atoms.size(); ++i) {
      const std::string text = atom_text(s, node.atoms[i], PPT_SLIDE_TEXT_LIMIT);
      const auto same = std::find(listed.begin(), listed.end(), text);
      if (text.empty() || same == listed.end()) continue;
      ListEntry& entry = entries[static_cast<std::size_t>(same - listed.begin())];
      if (node.at || node.title)
        entry.placed = true;
      else
        node.dropped[i] = true;
    }
  }
}

// Reading order: titles first, then text of the slide list that no shape places, then shapes
// line by line from the top, left to right within a line, then whatever has no place, in
// stream order.
enum Rank { RANK_TITLE, RANK_LISTED, RANK_PLACED, RANK_UNPLACED };

Rank rank_of(const Node& node, bool from_list) {
  if (node.title) return RANK_TITLE;
  if (from_list) return RANK_LISTED;
  return node.at ? RANK_PLACED : RANK_UNPLACED;
}

// The placed shapes in reading order.
void order_by_lines(const std::vector<Node>& nodes, std::vector<std::size_t>& placed) {
  std::vector<PlacedBox> boxes;
  for (const std::size_t i : placed) {
    const Rect& at = *nodes[i].at;
    boxes.push_back({.top = at.top, .left = at.left, .height = at.bottom - at.top});
  }
  std::vector<std::size_t> ordered;
  for (const std::size_t k : reading_order(boxes)) ordered.push_back(placed[k]);
  placed = std::move(ordered);
}

// The slide's text in reading order, with the list's text where the shapes that show it stand.
void read_slide(std::string_view s, const std::optional<Record>& container,
                std::vector<ListEntry>& entries, Budget& budget, SlideText& text) {
  std::vector<Node> nodes = container ? read_drawing(s, *container, budget) : std::vector<Node>(1);
  match_list_text(s, nodes, entries);
  const std::size_t drawn = nodes.size();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].placed) nodes.push_back({.title = entries[i].title, .list_text = i});

  std::array<std::vector<std::size_t>, 4> ranked;
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    if (node.atoms.empty() && !node.list_text) continue;
    ranked[rank_of(node, i >= drawn)].push_back(i);
  }
  order_by_lines(nodes, ranked[RANK_PLACED]);
  // Titles keep to position among themselves when they have one.
  std::stable_sort(ranked[RANK_TITLE].begin(), ranked[RANK_TITLE].end(),
                   [&](std::size_t a, std::size_t b) {
                     return nodes[a].at.value_or(Rect{}).top < nodes[b].at.value_or(Rect{}).top;
                   });
  for (const std::vector<std::size_t>& rank : ranked) {
    for (const std::size_t i : rank) {
      const Node& node = nodes[i];
      if (node.list_text && *node.list_text < entries.size())
        for (const Record& atom : entries[*node.list_text].atoms) text.add(s, atom);
      for (std::size_t k = 0; k < node.atoms.size(); ++k)
        if (!node.dropped[k]) text.add(s, node.atoms[k]);
      if (text.full()) return;
    }
  }
}

// ---- structure ----

struct TopLevel {
  std::optional<Record> last_edit;
  std::optional<Record> last_document;
  std::vector<Record> slides;  // the first MAX_SLIDES, in stream order
};

TopLevel scan_top_level(std::string_view s, Budget& budget) {
  TopLevel top;
  std::size_t pos = 0;
  while (budget.take()) {
    const std::optional<Record> record = record_at(s, pos, s.size());
    if (!record) break;
    if (record->type == RT_USER_EDIT_ATOM && !record->container() &&
        record->length >= USER_EDIT_SIZE)
      top.last_edit = record;
    else if (record->type == RT_DOCUMENT && record->container())
      top.last_document = record;
    else if (record->type == RT_SLIDE && record->container() && top.slides.size() < MAX_SLIDES)
      top.slides.push_back(*record);
    pos = record->end();
  }
  return top;
}

// Stream offsets of the persist objects `ids`. Each edit's directory lists the objects that edit
// wrote, so the newest edit that lists an object holds its current offset.
std::vector<std::optional<std::size_t>> persist_offsets(std::string_view s, Record edit,
                                                        const std::vector<std::uint32_t>& ids,
                                                        Budget& budget) {
  std::vector<std::optional<std::size_t>> offsets(ids.size());
  for (std::size_t edits = 0; edits < MAX_EDITS; ++edits) {
    const std::size_t previous = u32_at(s, edit.body + 8);
    if (const std::optional<Record> directory =
            record_of_type(s, u32_at(s, edit.body + 12), RT_PERSIST_DIRECTORY_ATOM, Kind::atom)) {
      std::size_t pos = directory->body;
      while (pos + 4 <= directory->end() && budget.take()) {
        const std::uint32_t entry = u32_at(s, pos);
        const std::uint32_t first = entry & 0xFFFFF;
        const std::size_t count =
            std::min<std::size_t>(entry >> 20, (directory->end() - pos - 4) / 4);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          if (!offsets[i] && ids[i] >= first && ids[i] - first < count)
            offsets[i] = u32_at(s, pos + 4 + 4 * std::size_t{ids[i] - first});
        }
        pos += 4 + 4 * count;
      }
    }
    // An older edit lies before the newer one; anything else would let a crafted chain loop.
    if (previous == 0 || previous >= edit.body - HEADER_SIZE) break;
    const std::optional<Record> older = record_of_type(s, previous, RT_USER_EDIT_ATOM, Kind::atom);
    if (!older || older->length < USER_EDIT_SIZE) break;
    edit = *older;
  }
  return offsets;
}

struct ListedSlide {
  std::uint32_t persist_id = 0;
  std::vector<ListEntry> entries = {};
};

// The first MAX_SLIDES entries of the document's list of presentation slides, each with the
// text bodies that follow its SlidePersistAtom.
std::vector<ListedSlide> listed_slides(std::string_view s, const Record& document, Budget& budget) {
  std::optional<Record> list;
  for_each_child(s, document, budget, [&](const Record& child) {
    if (child.type == RT_SLIDE_LIST_WITH_TEXT && child.container() &&
        child.instance == SLIDE_LIST_OF_SLIDES)
      list = child;
    return !list;
  });
  std::vector<ListedSlide> slides;
  if (!list) return slides;
  bool headed = false;  // the last entry has a header and no text atom yet
  for_each_child(s, *list, budget, [&](const Record& child) {
    if (child.type == RT_SLIDE_PERSIST_ATOM && child.length >= 4) {
      if (slides.size() == MAX_SLIDES) return false;
      slides.push_back({.persist_id = u32_at(s, child.body)});
      headed = false;
    } else if (slides.empty() || child.container()) {
      return true;
    } else if (child.type == RT_TEXT_HEADER_ATOM && child.length >= 4) {
      slides.back().entries.push_back({.title = is_title_text_type(u32_at(s, child.body))});
      headed = true;
    } else if (is_text_atom(child)) {
      if (!headed) slides.back().entries.emplace_back();
      slides.back().entries.back().atoms.push_back(child);
      headed = false;
    }
    return true;
  });
  return slides;
}

bool has_text(std::string_view s, const ListedSlide& slide) {
  for (const ListEntry& entry : slide.entries)
    for (const Record& atom : entry.atoms)
      if (!atom_text(s, atom, 1).empty()) return true;
  return false;
}

// The slides' texts by the stop rule; empty when none has text.
std::vector<std::string> gather(std::string_view s, std::vector<ListedSlide>& listed,
                                const std::vector<std::optional<Record>>& containers,
                                Budget& budget) {
  std::vector<std::string> texts;
  std::size_t total = 0;
  bool any = false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SlideText text;
    read_slide(s, containers[i], listed[i].entries, budget, text);
    texts.push_back(text.joined());
    any = any || !texts.back().empty();
    total += text.count;
    if (total > TEXT_ENOUGH) break;
  }
  if (!any) texts.clear();
  return texts;
}

}  // namespace

std::optional<std::vector<std::string>> ppt_slide_texts(std::string_view powerpoint_document) {
  const std::string_view s = powerpoint_document;
  Budget budget;
  const TopLevel top = scan_top_level(s, budget);

  std::optional<Record> document;
  if (top.last_edit) {
    const std::uint32_t document_id = u32_at(s, top.last_edit->body + 16);
    if (const auto offset = persist_offsets(s, *top.last_edit, {document_id}, budget).front())
      document = record_of_type(s, *offset, RT_DOCUMENT, Kind::container);
  }
  if (!document) document = top.last_document;

  std::vector<ListedSlide> listed;
  std::vector<std::optional<Record>> containers;
  if (document) listed = listed_slides(s, *document, budget);
  if (!listed.empty() && top.last_edit) {
    std::vector<std::uint32_t> ids;
    for (const ListedSlide& slide : listed) ids.push_back(slide.persist_id);
    for (const auto& offset : persist_offsets(s, *top.last_edit, ids, budget))
      containers.push_back(offset ? record_of_type(s, *offset, RT_SLIDE, Kind::container)
                                  : std::nullopt);
  }
  containers.resize(listed.size());

  const bool list_usable = std::any_of(containers.begin(), containers.end(),
                                       [](const auto& c) { return c.has_value(); }) ||
                           std::any_of(listed.begin(), listed.end(),
                                       [&](const ListedSlide& l) { return has_text(s, l); });
  if (!list_usable) {
    // No directory to follow: the slides as the stream holds them, which is the order they were
    // written in unless later edits appended changed slides.
    listed.assign(top.slides.size(), ListedSlide{});
    containers.assign(top.slides.begin(), top.slides.end());
  }
  std::vector<std::string> texts = gather(s, listed, containers, budget);
  if (texts.empty()) return std::nullopt;
  return texts;
}

}  // namespace extract
