
/*
 * Checks ppt_slide_texts against PowerPoint streams that are built in memory, so no sample file is
 * needed. The small functions return whole records as strings, and a larger record is made by
 * passing the finished strings of its children, so lengths are settled from the inside out. Stream
 * lays the top-level records end to end, remembers where the numbered ones begin, and on save
 * appends the directory and user edit that lead a reader back to them. An object must be added
 * before the save that is to list it, and last_edit means something only after a save. The table
 * from cases pairs such streams with the expected slide texts, and two more tests damage a good
 * stream by bending its edit chain or cutting it short.
 */
#include "extract/ppt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using extract::ppt_slide_texts;
using Slides = std::optional<std::vector<std::string>>;

// ---- a small writer of PowerPoint records ----

void append16(std::string& out, std::uint32_t v) {
  // Little-endian, low byte first. Bits above the lowest 16 are dropped without notice.
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// The low half goes first, so 0x00300001 is written as the bytes 01 00 30 00.
void append32(std::string& out, std::uint32_t v) {
  append16(out, v & 0xFFFF);
  append16(out, v >> 16);
}

// The 8 bytes in front of a record's data: version and instance share the first 16 bits, then come
// the type and the length. The length counts what follows the header and not the header itself. It
// is taken as given, which lets cases declare lengths that the data does not meet.
std::string header(std::uint16_t version, std::uint16_t instance, std::uint16_t type,
                   std::uint32_t length) {
  std::string out;
  // The version fills the low 4 bits and the instance the 12 above: version 0xF with instance 2
  // gives 0x002F. An instance above 0xFFF would lose its top bits in the cast.
  append16(out, static_cast<std::uint16_t>(version | instance << 4));
  append16(out, type);
  append32(out, length);
  return out;
}

// A record that holds plain data, marked by version 0; its length is always that of `data`.
std::string atom(std::uint16_t type, std::string_view data, std::uint16_t instance = 0) {
  return header(0, instance, type, static_cast<std::uint32_t>(data.size())) + std::string(data);
}

// A record that holds other records, marked by version 0xF. The children are joined as they are,
// so one string may carry several records in a row and an empty string adds nothing; callers use
// both.
std::string container(std::uint16_t type, std::initializer_list<std::string> children,
                      std::uint16_t instance = 0) {
  std::string body;
  for (const std::string& child : children) body += child;
  return header(0xF, instance, type, static_cast<std::uint32_t>(body.size())) + body;
}

// `inner` inside `levels` group containers, written outside in without copying it per level.
std::string nested(std::size_t levels, const std::string& inner) {
  // Each header must count the headers still to come inside it plus `inner`. With 2 levels and 10
  // bytes inside, the outer length is 8 * 1 + 10 = 18 and the inner one 10.
  std::string out;
  for (std::size_t i = 0; i < levels; ++i)
    out += header(0xF, 0, 0xF003, static_cast<std::uint32_t>(8 * (levels - 1 - i) + inner.size()));
  return out + inner;
}

// A text atom of 16-bit units, low byte first. Units are written unchecked, so lone surrogates can
// be put into a stream on purpose.
std::string chars(std::u16string_view text) {
  std::string data;
  for (const char16_t unit : text) append16(data, unit);
  return atom(0x0FA0, data);
}

// The 8-bit text atom: one byte for each character, unlike the two of `chars`.
std::string bytes(std::string_view latin1) { return atom(0x0FA8, latin1); }

std::string cstring(std::u16string_view text) {
  std::string atom_text = chars(text);
  // The type starts at offset 2 with its low byte, so changing that byte alone turns 0x0FA0 into
  // 0x0FBA.
  atom_text[2] = '\xBA';  // same layout as TextCharsAtom, type 0x0FBA
  return atom_text;
}

// A shape whose client text box holds one text atom, as both office suites write it.
std::string text_box(const std::string& text_atom) {
  // There is no anchor record here, so text in this box has no place on the slide; cases that mix
  // it with placed shapes expect it last.
  return container(0xF004, {atom(0xF00A, std::string(8, '\0')),
                            container(0xF00D, {atom(0x0F9F, std::string(4, '\0')), text_atom})});
}

// ---- shapes with a place on the slide ----

std::string client_anchor(std::int16_t top, std::int16_t left, std::int16_t bottom) {
  // The short slide anchor has 16-bit sides in the order top, left, right, bottom. The right side
  // is always left + 500, and the cast is needed because the sum is an int while the list must
  // have one element type.
  std::string data;
  for (const std::int16_t side : {top, left, static_cast<std::int16_t>(left + 500), bottom})
    append16(data, static_cast<std::uint16_t>(side));
  return atom(0xF010, data);
}

// Writes four 32-bit sides in the order of the arguments. Child anchors and group spaces use left,
// top, right, bottom as the parameters say, but the long slide anchor (0xF010) needs top first, so
// its caller passes the top as the first argument.
std::string rect32(std::uint16_t type, std::int32_t left, std::int32_t top, std::int32_t right,
                   std::int32_t bottom) {
  std::string data;
  for (const std::int32_t side : {left, top, right, bottom})
    append32(data, static_cast<std::uint32_t>(side));
  return atom(type, data);
}

// The place of a shape inside a group, in the group's own coordinates rather than the slide's; the
// shape is always 1000 by 1000.
std::string child_anchor(std::int32_t left, std::int32_t top) {
  return rect32(0xF00F, left, top, left + 1000, top + 1000);
}

std::string fsp(std::uint32_t flags) {
  // The flags are the second 32-bit value, so four zero bytes stand before them.
  std::string data(4, '\0');
  append32(data, flags);
  return atom(0xF00A, data);
}

// A placeholder of the given kind (0x0D a title, 0x0E a body), inside the shape's client data.
std::string placeholder(std::uint8_t kind) {
  // The kind is the byte at offset 4, after four 0xFF bytes; three zero bytes fill the data up to
  // 8.
  std::string data(4, '\xFF');
  data.push_back(static_cast<char>(kind));
  data.append(3, '\0');
  return container(0xF011, {atom(0x0BC3, data)});
}

// Opens a text and gives its kind. In the cases below, types 0 and 6 mark titles and types 1 and 4
// mark bodies.
std::string text_header(std::uint32_t type) {
  std::string data;
  append32(data, type);
  return atom(0x0F9F, data);
}

// A shape at `anchor` whose text box holds `body` (its text header, text atoms, or a reference
// to the slide list's text), with the records `extra` before the text box.
std::string placed_shape(const std::string& anchor, const std::string& body,
                         const std::string& extra = "") {
  // An empty `extra` leaves no trace, since `container` only joins strings. `body` may be several
  // records in a row.
  return container(0xF004, {fsp(0xA00), anchor, extra, container(0xF00D, {body})});
}

// Stands in a text box in place of the text itself. The index counts from 0 over the texts listed
// for this slide, each opened by its text header.
std::string outline_text_ref(std::uint32_t index) {
  std::string data;
  append32(data, index);
  return atom(0x0F9E, data);
}

// A group placed at `anchor`, its shapes in coordinates from (0, 0) to (space, space).
std::string group(const std::string& anchor, std::int32_t space,
                  std::initializer_list<std::string> shapes) {
  // The group's first shape describes the group itself: the rectangle is its inner coordinate
  // space and the anchor its place outside. For a group of space 100000 whose anchor is 500 wide,
  // a child at left 50000 stands 250 to the right of the group's left side.
  std::string body = container(0xF004, {rect32(0xF009, 0, 0, space, space), fsp(0x201), anchor});
  for (const std::string& shape : shapes) body += shape;
  return container(0xF003, {body});
}

std::string drawing(std::initializer_list<std::string> shapes) {
  std::string group;
  for (const std::string& shape : shapes) group += shape;
  // The shapes sit two containers down, next to an atom that carries no text, so a reader has to
  // walk through the nesting to reach them.
  return container(
      0x040C,
      {container(0xF002, {atom(0xF008, std::string(8, '\0'), 1), container(0xF003, {group})})});
}

// Slides, masters (0x03F8) and notes (0x03F0) are built alike and differ only in `type`, so a case
// can show that the type alone decides whether the text counts. Each text atom gets a text box of
// its own.
std::string slide_with(std::uint16_t type, std::initializer_list<std::string> text_atoms) {
  std::string drawing_body;
  for (const std::string& text : text_atoms) drawing_body += text_box(text);
  return container(type,
                   {header(2, 0, 0x03EF, 24) + std::string(24, '\0'), drawing({drawing_body})});
}

std::string slide(std::initializer_list<std::string> text_atoms) {
  return slide_with(0x03EE, text_atoms);
}

// In a slide list this opens the entry of one slide: the texts after it, up to the next such atom,
// belong to the slide with this persist id.
std::string persist_atom(std::uint32_t id) {
  std::string data;
  append32(data, id);
  data.append(16, '\0');
  return atom(0x03F3, data);
}

// A SlideListWithText: instance 0 lists slides, 1 masters, 2 notes.
std::string slide_list(std::uint16_t instance, std::initializer_list<std::string> children) {
  return container(0x0FF0, children, instance);
}

std::string document(std::initializer_list<std::string> children) {
  // A 40-byte atom of zeros comes first, so the slide lists are never the document's first child.
  std::string body = header(1, 0, 0x03E9, 40) + std::string(40, '\0');
  for (const std::string& child : children) body += child;
  return container(0x03E8, {body});
}

// A PowerPoint Document stream: persist objects, and after them the directory and user edit of
// each save, pointing back at the save before.
struct Stream {
  // The stream so far; offsets in the directory and the edits count from its first byte.
  std::string bytes;
  // Objects added since the last save, which the next directory will list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unsaved;  // persist id, offset
  // Offset of the newest user edit's header, or 0 before the first save, which is also what the
  // first edit writes as its link.
  std::uint32_t last_edit = 0;

  Stream& object(std::uint32_t id, const std::string& record) {
    // The offset must be taken before the record is appended, as it is the place where the
    // record's header will begin.
    unsaved.emplace_back(id, static_cast<std::uint32_t>(bytes.size()));
    bytes += record;
    return *this;
  }
  // Adds a record that no directory will list, for streams that must be read without one.
  Stream& raw(const std::string& record) {
    bytes += record;
    return *this;
  }
  // Consecutive ids share one directory entry, as real files write them.
  Stream& save(std::uint32_t document_id) {
    // Runs are found by comparing neighbours, so the ids must be in order first; objects may be
    // added in any order.
    std::sort(unsaved.begin(), unsaved.end());
    std::string entries;
    for (std::size_t i = 0; i < unsaved.size();) {
      std::size_t run = 1;
      while (i + run < unsaved.size() && unsaved[i + run].first == unsaved[i].first + run) ++run;
      // The first id of the run is in the low 20 bits and the run's length above them. Ids 1, 4,
      // 5, 6 give 0x00100001 with one offset, then 0x00300004 with three.
      append32(entries, unsaved[i].first | static_cast<std::uint32_t>(run) << 20);
      for (std::size_t k = 0; k < run; ++k) append32(entries, unsaved[i + k].second);
      i += run;
    }
    // The next directory then lists only what is added later; older objects are found through the
    // link to the save before.
    unsaved.clear();
    const auto directory = static_cast<std::uint32_t>(bytes.size());
    bytes += atom(0x1772, entries);
    std::string edit;
    append32(edit, 256);  // last slide viewed
    append32(edit, 0x03000000);
    // The link back, at bytes 8 to 11 of the edit's data. It must be written before last_edit is
    // moved to this edit below, or the edit would point at itself.
    append32(edit, last_edit);
    append32(edit, directory);
    append32(edit, document_id);
    append32(edit, 99);  // persist id seed
    append32(edit, 1);   // last view
    last_edit = static_cast<std::uint32_t>(bytes.size());
    bytes += atom(0x0FF5, edit);
    return *this;
  }
};

std::string text_of(std::size_t n, char c) { return std::string(n, c); }
std::u16string text16_of(std::size_t n, char16_t c) { return std::u16string(n, c); }

// One row of the table. `slides` is nothing when the stream yields no text at all, which differs
// from a list in which some slide is an empty string.
struct Case {
  std::string name;
  std::string stream;
  Slides slides;
};

// Builds the whole table. Within a slide, separate texts are expected to be joined by one space.
// Each `.bytes` is copied into its row before the temporary Stream ends.
std::vector<Case> cases() {
  std::vector<Case> out;

  // Both drawings are empty, so the text can only come from the list. Slide 3 is listed before
  // slide 2, and that order wins over the ids and over the stream.
  out.push_back({"slide list text in presentation order",
                 Stream{}
                     .object(1, document({slide_list(
                                    0, {persist_atom(3), chars(u"First title"), bytes("first body"),
                                        persist_atom(2), chars(u"Second")})}))
                     .object(2, slide({}))
                     .object(3, slide({}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{"First title first body", "Second"}});

  // The list gives 5, 4, 6 while the stream holds 4, 6, 5, so each listed id has to be looked up
  // by its offset.
  out.push_back({"drawing text ordered by the persist directory, not the stream",
                 Stream{}
                     .object(1, document({slide_list(
                                    0, {persist_atom(5), persist_atom(4), persist_atom(6)})}))
                     .object(4, slide({chars(u"second slide")}))
                     .object(6, slide({chars(u"third"), bytes("slide")}))
                     .object(5, slide({chars(u"first slide")}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{"first slide", "second slide", "third slide"}});

  // The list yields Title and Body; the drawing repeats both and adds only Text box, which
  // therefore ends up last although it is drawn between them.
  out.push_back(
      {"drawing text follows list text, and text written in both counts once",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2), chars(u"Title"), chars(u"Body")})}))
           .object(2, slide({chars(u"Title"), chars(u"Text box"), chars(u"Body")}))
           .save(1)
           .bytes,
       std::vector<std::string>{"Title Body Text box"}});

  // A table written before the title, a footer box below it, two boxes side by side whose tops
  // differ a little, and a box with no anchor at all.
  out.push_back(
      {"the title first, then the shapes line by line, left to right, then unplaced text",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2)})}))
           .object(
               2, container(0x03EE,
                            {drawing({group(client_anchor(2000, 400, 3000), 100000,
                                            {placed_shape(child_anchor(50000, 0), bytes("B1")),
                                             placed_shape(child_anchor(0, 0), bytes("A1")),
                                             placed_shape(child_anchor(0, 50000), bytes("A2"))}),
                                      text_box(bytes("no place")),
                                      placed_shape(client_anchor(3900, 0, 4000), bytes("footer")),
                                      placed_shape(client_anchor(1020, 3000, 1400), bytes("right")),
                                      placed_shape(client_anchor(1050, 100, 1400), bytes("left")),
                                      placed_shape(client_anchor(600, 100, 900), bytes("Title"),
                                                   placeholder(0x0D)),
                                      placed_shape(client_anchor(2500, 5000, 2600),
                                                   bytes("beside the table"))})}))
           .save(1)
           .bytes,
       std::vector<std::string>{"Title left right A1 B1 A2 beside the table footer no place"}});

  // A slide anchor of four bytes a side is written top, left, right, bottom like the short one;
  // its top, read as two bytes, would be 10.
  out.push_back(
      {"long and short slide anchors",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2)})}))
           .object(2, container(0x03EE,
                                {drawing({placed_shape(rect32(0xF010, 65546, 100, 2000, 65846),
                                                       bytes("long, lower")),
                                          placed_shape(client_anchor(800, 3000, 1100),
                                                       bytes("short, higher"))})}))
           .save(1)
           .bytes,
       std::vector<std::string>{"short, higher long, lower"}});

  // The three listed texts have the indexes 0, 1 and 2. The title comes first though its top is
  // 800, then Unshown, to which no shape refers, and then the shapes by their tops: the note at
  // 100 and the body at 2000.
  out.push_back(
      {"list text goes where the shape that refers to it stands, its title first",
       Stream{}
           .object(1, document({slide_list(
                          0, {persist_atom(2), text_header(0), bytes("Heading"), text_header(1),
                              bytes("Body text"), text_header(1), bytes("Unshown")})}))
           .object(
               2, container(0x03EE,
                            {drawing({placed_shape(client_anchor(2000, 100, 2500),
                                                   outline_text_ref(1), placeholder(0x0E)),
                                      placed_shape(client_anchor(100, 100, 400), bytes("Top note")),
                                      placed_shape(client_anchor(800, 100, 1200),
                                                   outline_text_ref(0), placeholder(0x0D))})}))
           .save(1)
           .bytes,
       std::vector<std::string>{"Heading Unshown Top note Body text"}});

  // No placeholder or reference is used here. Header type 6 makes Centre title the title, and Body
  // is tied to its shape by equal text, so it moves to top 3000, below Top at 100.
  out.push_back(
      {"a placed shape holding the list's text moves it, the title by its header type",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2), text_header(4), bytes("Body"),
                                               text_header(6), bytes("Centre title")})}))
           .object(2,
                   container(0x03EE,
                             {drawing({placed_shape(client_anchor(3000, 100, 3500), bytes("Body")),
                                       placed_shape(client_anchor(100, 100, 400), bytes("Top"))})}))
           .save(1)
           .bytes,
       std::vector<std::string>{"Centre title Top Body"}});

  // The expected text is UTF-8, so the single byte 0xE9 must come out as the two bytes of é.
  out.push_back({"8-bit text is Latin-1 and 16-bit text holds Chinese",
                 Stream{}
                     .object(1, document({slide_list(0, {persist_atom(2)})}))
                     .object(2, slide({bytes("Caf\xE9 na\xEFve \xA9"), chars(u"青鸾书匣 2024年")}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{"Café naïve © 青鸾书匣 2024年"}});

  // Line marks, tabs, 0x85 and the wide space become spaces, and runs of spaces shrink to one. The
  // control 0x01 vanishes, so e and f join, and so do x and y once the lone surrogate between them
  // is gone. The first literal is split after \x01 because f is a hex digit and would be read as
  // part of the escape. An atom of spacing alone must not add a second space.
  out.push_back({"marks become spaces, controls and lone surrogates go, pairs join",
                 Stream{}
                     .object(1, document({slide_list(0, {persist_atom(2)})}))
                     .object(2, slide({chars(u"\r a\rb\vc\td \u3000 e\x01"
                                             u"f\x85g\r"),
                                       chars(u"\U0001D11E\xD800x\xDC00y"), chars(u" \r\v "),
                                       bytes("\x81z\x0D")}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{"a b c d ef g \U0001D11Exy z"}});

  // The master list stands before the slide list, so taking the first list found would fail. The
  // slide's own name is text inside the slide container and still must not count.
  out.push_back({"names, masters and notes give no text",
                 Stream{}
                     .object(1, document({slide_list(1, {persist_atom(3), chars(u"master list")}),
                                          slide_list(0, {persist_atom(2)}),
                                          slide_list(2, {persist_atom(4), chars(u"notes list")})}))
                     .object(3, slide_with(0x03F8, {chars(u"master drawing")}))
                     .object(2, container(0x03EE, {drawing({text_box(chars(u"Real"))}),
                                                   cstring(u"slide name")}))
                     .object(4, slide_with(0x03F0, {chars(u"notes drawing")}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{"Real"}});

  // Dropping the empty slide would move Two to the first position, so the empty string has to
  // stay.
  out.push_back({"an empty slide keeps its place",
                 Stream{}
                     .object(1, document({slide_list(0, {persist_atom(2), persist_atom(3)})}))
                     .object(2, slide({}))
                     .object(3, slide({bytes("Two")}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{"", "Two"}});

  // The second slide counts 150 + 1 + 50 = 201 with its joining space, which makes 601 in total.
  // Without that space the sum would be exactly 600 and the third slide would be read, as the next
  // case shows.
  out.push_back(
      {"no slide is read after the text passes 600 characters",
       Stream{}
           .object(1,
                   document({slide_list(0, {persist_atom(2), persist_atom(3), persist_atom(4)})}))
           .object(2, slide({bytes(text_of(400, 'a'))}))
           .object(3, slide({bytes(text_of(150, 'b')), bytes(text_of(50, 'c'))}))
           .object(4, slide({bytes("unread")}))
           .save(1)
           .bytes,
       std::vector<std::string>{text_of(400, 'a'), text_of(150, 'b') + " " + text_of(50, 'c')}});

  // 300 + 300 is not past 600, so the limit is a strict one, and nothing is counted for the step
  // from one slide to the next.
  out.push_back({"exactly 600 characters reads on",
                 Stream{}
                     .object(1, document({slide_list(
                                    0, {persist_atom(2), persist_atom(3), persist_atom(4)})}))
                     .object(2, slide({bytes(text_of(300, 'a'))}))
                     .object(3, slide({bytes(text_of(300, 'b'))}))
                     .object(4, slide({bytes("read")}))
                     .save(1)
                     .bytes,
                 std::vector<std::string>{text_of(300, 'a'), text_of(300, 'b'), "read"}});

  {
    Stream many;
    std::string list;
    // The entries are joined in a loop and passed on as a single child, since an initializer list
    // cannot grow.
    for (std::uint32_t i = 0; i < 12; ++i) list += persist_atom(10 + i);
    many.object(1, document({slide_list(0, {list})}));
    std::vector<std::string> first_ten;
    for (std::uint32_t i = 0; i < 12; ++i) {
      const std::string text = "s" + std::to_string(i + 1);
      many.object(10 + i, slide({bytes(text)}));
      if (i < 10) first_ten.push_back(text);
    }
    // The first ten texts, s1 to s10, make only 21 characters, so it is the count of slides that
    // ends the reading here and not the 600 characters.
    out.push_back({"at most ten slides", many.save(1).bytes, first_ten});
  }

  // The two spaces shrink to one, which would be character 2000; a cut there leaves a space at the
  // end that has to go, so 1999 characters remain. They take 5997 bytes in UTF-8, so the limit
  // cannot be one of 2000 bytes.
  out.push_back(
      {"one slide's text is cut at its limit, with no space at the cut",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2)})}))
           .object(2, slide({chars(text16_of(1999, u'文') + u"  x" + text16_of(5000, u'y'))}))
           .save(1)
           .bytes,
       std::vector<std::string>{[] {
         // The character takes three bytes in UTF-8, so it cannot be repeated with the fill
         // constructor that text_of uses.
         std::string text;
         for (int i = 0; i < 1999; ++i) text += "文";
         return text;
       }()}});

  // The bad header claims 1000 bytes where its text box has only 16 left, the record of "lost".
  // Reading must leave that box and go on with the next shape and the next slide.
  out.push_back(
      {"a record longer than its parent ends that container only",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2), persist_atom(3)})}))
           .object(
               2,
               container(0x03EE,
                         {drawing({container(0xF004, {container(0xF00D, {chars(u"kept"),
                                                                         header(0, 0, 0x0FA0, 1000),
                                                                         chars(u"lost")})}),
                                   text_box(chars(u"next shape"))})}))
           .object(3, slide({chars(u"next slide")}))
           .save(1)
           .bytes,
       std::vector<std::string>{"kept next shape", "next slide"}});

  // 31 and 32 levels stand on either side of the bound. The 200000 levels would exhaust the stack
  // of a reader that recursed without one, and the text after them shows that a skipped container
  // is stepped over by its length.
  out.push_back(
      {"containers past the depth bound are skipped, their siblings read",
       Stream{}
           .object(1, document({slide_list(0, {persist_atom(2)})}))
           .object(2,
                   container(0x03EE, {nested(31, chars(u"shallow")), nested(32, chars(u"too deep")),
                                      nested(200000, chars(u"abyss")), chars(u"after")}))
           .save(1)
           .bytes,
       std::vector<std::string>{"shallow after"}});

  {
    // A later save rewrote slide 2 and appended it; the newest directory says where it is now.
    Stream edited;
    // The second save lists object 2 only. Objects 1 and 3 must still be found through the first
    // directory, while the newer offset of object 2 must not be replaced by the older one.
    edited.object(1, document({slide_list(0, {persist_atom(2), persist_atom(3)})}))
        .object(2, slide({chars(u"old text")}))
        .object(3, slide({chars(u"unchanged")}))
        .save(1)
        .object(2, slide({chars(u"new text")}))
        .save(1);
    out.push_back({"a later save's directory wins", edited.bytes,
                   std::vector<std::string>{"new text", "unchanged"}});
  }

  // No id can be looked up here, so the slide records are taken as they come, and the master and
  // notes records between them are passed over by type.
  out.push_back({"without a directory, slides come in stream order",
                 Stream{}
                     .raw(document({slide_list(0, {persist_atom(2), persist_atom(3)})}))
                     .raw(slide_with(0x03F8, {chars(u"master")}))
                     .raw(slide({chars(u"stream first")}))
                     .raw(slide_with(0x03F0, {chars(u"notes")}))
                     .raw(slide({chars(u"stream second")}))
                     .bytes,
                 std::vector<std::string>{"stream first", "stream second"}});

  // The texts belong to listed ids, so they keep the list's order. The one slide record cannot be
  // matched to an id, and its text is expected to be left out.
  out.push_back({"without a directory, list text still orders the slides",
                 Stream{}
                     .raw(document({slide_list(0, {persist_atom(3), bytes("listed first"),
                                                   persist_atom(2), bytes("listed second")})}))
                     .raw(slide({chars(u"stream text")}))
                     .bytes,
                 std::vector<std::string>{"listed first", "listed second"}});

  // The declared length runs past the end of the stream, so there is no telling where the next
  // record begins; the slide after it is lost, and what was read before is kept.
  out.push_back({"a top-level record longer than the stream ends the scan",
                 Stream{}
                     .raw(slide({chars(u"before")}))
                     .raw(header(0xF, 0, 0x03EE, 0x7FFFFFFF))
                     .raw(slide({chars(u"after")}))
                     .bytes,
                 std::vector<std::string>{"before"}});

  // Id 2 is listed as a slide, but the record at its offset is of the notes type. The type has to
  // be checked after the lookup, or the notes text would pass as a slide's.
  out.push_back({"a directory entry pointing at the wrong record is not followed",
                 Stream{}
                     .object(1, document({slide_list(0, {persist_atom(2)})}))
                     .object(2, slide_with(0x03F0, {chars(u"notes, not a slide")}))
                     .save(1)
                     .bytes,
                 std::nullopt});

  // The text is spacing only and shrinks to nothing, so the answer is nothing at all and not a
  // list with one empty string.
  out.push_back({"slides without text",
                 Stream{}
                     .object(1, document({slide_list(0, {persist_atom(2)})}))
                     .object(2, slide({chars(u" \r ")}))
                     .save(1)
                     .bytes,
                 std::nullopt});
  out.push_back(
      {"a document without slides", Stream{}.object(1, document({})).save(1).bytes, std::nullopt});
  out.push_back({"empty stream", "", std::nullopt});
  // Five bytes are fewer than the 8 of a header, so neither type nor length may be read in full.
  out.push_back(
      {"cut inside the first header", slide({chars(u"text")}).substr(0, 5), std::nullopt});
  // A slide list counts only inside a document record, so this one at the top level gives nothing,
  // like the bare atoms beside it.
  out.push_back({"text atoms outside any slide",
                 chars(u"loose") + bytes("text") + container(0x0FF0, {chars(u"list")}),
                 std::nullopt});
  {
    std::string noise;
    // The start value is fixed, so each run tests the same bytes and a failure can be repeated.
    // The product wraps modulo 2^32, which is defined for unsigned numbers, and the top byte is
    // taken because the low bits of such a generator repeat after few steps.
    std::uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      x = x * 1103515245 + 12345;
      noise.push_back(static_cast<char>(x >> 24));
    }
    out.push_back({"noise", noise, std::nullopt});
  }
  return out;
}

// The trace adds the case's name to a failure message, and EXPECT_EQ lets the remaining cases run
// after a failure.
TEST(PptTest, SlideTexts) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ppt_slide_texts(c.stream), c.slides);
  }
}

// An edit chain that points at itself or forward must end, and still give the newest text.
TEST(PptTest, EditChainThatLoops) {
  Stream stream;
  stream.object(1, document({slide_list(0, {persist_atom(2)})}))
      .object(2, slide({chars(u"looped")}))
      .save(1);
  std::string bytes = stream.bytes;
  // last_edit is the offset of the edit's header, and its data begins 8 bytes later.
  const std::size_t edit_body = stream.last_edit + 8;
  // The three links lead into the edit's own data, to the edit itself, and far past the end of the
  // stream.
  for (const std::uint32_t previous : {stream.last_edit + 8, stream.last_edit, 0xFFFFFFFFu}) {
    SCOPED_TRACE(previous);
    // Overwrites the link at bytes 8 to 11 of the edit's data, low byte first. All four bytes are
    // replaced in each round, so nothing of the value before is left and the stream need not be
    // built again.
    for (int i = 0; i < 4; ++i)
      bytes[edit_body + 8 + i] = static_cast<char>((previous >> (8 * i)) & 0xFF);
    EXPECT_EQ(ppt_slide_texts(bytes), std::vector<std::string>{"looped"});
  }
}

// Any prefix of a real-shaped stream gives either nothing or slide texts, never a crash, and
// never text from a slide the cut removed.
TEST(PptTest, EveryPrefix) {
  const std::string full = Stream{}
                               .object(1, document({slide_list(0, {persist_atom(2)})}))
                               .object(2, slide({chars(u"whole")}))
                               .save(1)
                               .bytes;
  for (std::size_t n = 0; n < full.size(); ++n) {
    const Slides slides = ppt_slide_texts(std::string_view(full).substr(0, n));
    // Nothing is an allowed answer for a prefix, but a partial text such as "who" or an empty
    // slide is not.
    if (slides) {
      SCOPED_TRACE(n);
      EXPECT_EQ(*slides, std::vector<std::string>{"whole"});
    }
  }
  // The loop would also pass if every answer were nothing, so the uncut stream has to give its
  // text.
  EXPECT_EQ(ppt_slide_texts(full), std::vector<std::string>{"whole"});
}

}  // namespace
