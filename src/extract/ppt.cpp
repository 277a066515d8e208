#include "extract/ppt.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/little_endian.h"
#include "base/unicode.h"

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
  std::size_t from_list = 0;  // how many atoms came from the slide list
  std::size_t count = 0;      // code points of the atoms joined by spaces

  bool full() const { return count >= PPT_SLIDE_TEXT_LIMIT; }
  void add(std::string_view s, const Record& atom) {
    const std::size_t gap = atoms.empty() ? 0 : 1;
    if (count + gap >= PPT_SLIDE_TEXT_LIMIT) return;
    std::string text = atom_text(s, atom, PPT_SLIDE_TEXT_LIMIT - count - gap);
    if (text.empty()) return;
    count += gap + unicode::code_point_count(text);
    atoms.push_back(std::move(text));
  }
  // Drawing text that the slide list already gave is the same placeholder written twice.
  void add_drawing(std::string_view s, const Record& atom) {
    const std::size_t before = atoms.size();
    add(s, atom);
    if (atoms.size() == before) return;
    const auto listed = atoms.begin() + static_cast<std::ptrdiff_t>(from_list);
    if (std::find(atoms.begin(), listed, atoms.back()) != listed) {
      count -= unicode::code_point_count(atoms.back()) + (atoms.size() > 1 ? 1 : 0);
      atoms.pop_back();
    }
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

// Text atoms anywhere inside a slide container: its drawing keeps them in the client text boxes
// of its shapes, several containers down. Containers past PPT_MAX_DEPTH are skipped whole.
void add_drawing_text(std::string_view s, const Record& slide, Budget& budget, SlideText& text) {
  std::vector<std::size_t> ends = {slide.end()};
  std::size_t pos = slide.body;
  while (!ends.empty() && !text.full() && budget.take()) {
    const std::optional<Record> record = record_at(s, pos, ends.back());
    if (!record) {
      // The container's end, or a record too long for it: nothing after it there can be found.
      pos = ends.back();
      ends.pop_back();
      continue;
    }
    if (record->container() && ends.size() < PPT_MAX_DEPTH) {
      ends.push_back(record->end());
      pos = record->body;
      continue;
    }
    if (is_text_atom(*record)) text.add_drawing(s, *record);
    pos = record->end();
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
  SlideText text = {};
};

// The first MAX_SLIDES entries of the document's list of presentation slides, each with the
// text atoms that follow its SlidePersistAtom.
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
  for_each_child(s, *list, budget, [&](const Record& child) {
    if (child.type == RT_SLIDE_PERSIST_ATOM && child.length >= 4) {
      if (slides.size() == MAX_SLIDES) return false;
      slides.push_back({.persist_id = u32_at(s, child.body)});
    } else if (is_text_atom(child) && !slides.empty()) {
      slides.back().text.add(s, child);
    }
    return true;
  });
  for (ListedSlide& slide : slides) slide.text.from_list = slide.text.atoms.size();
  return slides;
}

// The slides' texts by the stop rule; empty when none has text.
std::vector<std::string> gather(std::string_view s, std::vector<ListedSlide>& listed,
                                const std::vector<std::optional<Record>>& containers,
                                Budget& budget) {
  std::vector<std::string> texts;
  std::size_t total = 0;
  bool any = false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SlideText& text = listed[i].text;
    if (containers[i]) add_drawing_text(s, *containers[i], budget, text);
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
                                       [](const ListedSlide& l) { return l.text.count > 0; });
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
