/*
 * Reads the XML parts of a zip package with a light forward scan rather than a document tree.
 * part_text turns a member's first bytes into UTF-8; next_tag then steps from tag to tag, the
 * caller passing each tag's end back in, while the attribute lookups and text_at pull out values
 * and resolve their character references. relationships_of uses the same scan to map the links of
 * one part to the paths of others. Parts may be cut off at a byte limit, so markup that never
 * closes ends the scan instead of counting as an error.
 */
#include "extract/xml_package.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/unicode.h"
#include "extract/snippet.h"
#include "extract/text_decoding.h"

namespace extract {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the tag opened at `lt` closes: the first ">" outside a quoted attribute value, since a
// value may hold a ">" of its own. npos when it never closes.
std::size_t tag_close(std::string_view xml, std::size_t lt) {
  // The quote character that opened the current value, or 0 outside a value; the other kind of
  // quote is plain text inside it.
  char quote = 0;
  for (std::size_t pos = lt + 1; pos < xml.size(); ++pos) {
    const char c = xml[pos];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return pos;
    }
  }
  return std::string_view::npos;
}

// Markup that is no element and may hold "<" and ">" as text: what ends each.
struct Skipped {
  std::string_view open, close;
};
// These must be recognised before tag_close sees them: a lone apostrophe in a comment would look
// to it like the start of a quoted value and hide the closing ">".
constexpr Skipped SKIPPED[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

// The character a reference at text[pos] (an ampersand) stands for, and its length. Numbers that
// name no character (zero, surrogates, past U+10FFFF) decode to nothing.
struct Reference {
  char32_t c = 0;
  std::size_t length = 0;
};

// For "&#x41;" at position 0 the digits start at 3, the value becomes 0x41 and the length is 6,
// semicolon included. A name cut short by the end of the text simply fails to compare equal. On
// nullopt the caller keeps the ampersand as text.
std::optional<Reference> reference_at(std::string_view text, std::size_t pos) {
  constexpr struct {
    std::string_view name;
    char32_t c;
  } NAMED[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& named : NAMED) {
    if (text.compare(pos, named.name.size(), named.name) == 0) {
      return Reference{named.c, named.name.size()};
    }
  }
  if (text.compare(pos, 2, "&#") != 0) return std::nullopt;
  std::size_t digits_at = pos + 2;
  int base = 10;
  if (digits_at < text.size() && (text[digits_at] == 'x' || text[digits_at] == 'X')) {
    base = 16;
    ++digits_at;
  }
  // Seven hexadecimal digits already pass U+10FFFF, so longer numbers need no arithmetic.
  constexpr std::size_t MAX_DIGITS = 8;
  std::uint32_t value = 0;
  std::size_t end = digits_at;
  // Takes up to nine digits, one more than allowed, so that the check below can tell a number that
  // is too long. Eight digits fit 32 bits in either base; a ninth may wrap the unsigned value,
  // which is then thrown away.
  for (; end < text.size() && end - digits_at <= MAX_DIGITS; ++end) {
    const char c = text[end];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  if (end == digits_at || end - digits_at > MAX_DIGITS || end == text.size() || text[end] != ';') {
    return std::nullopt;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
  return Reference{static_cast<char32_t>(value), end + 1 - pos};
}

bool has_utf16_mark(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

}  // namespace

// nullopt means the member is absent or could not be read; a binary part gives an empty string
// instead, so callers find no tags in it. The limit counts bytes as stored in the part, before any
// conversion to UTF-8.
std::optional<std::string> part_text(const zip::Archive& package, std::string_view name,
                                     std::size_t limit) {
  const zip::Member* member = zip::find_member(package, name);
  if (!member) return std::nullopt;
  const std::optional<std::string> data = zip::read_prefix(package, *member, limit);
  if (!data) return std::nullopt;
  if (has_utf16_mark(*data))
    return read_chars(*data, Encoding::utf16, SIZE_MAX, OnError::skip).text;
  if (is_binary_part(*data)) return std::string();
  return utf8_dropping_invalid(*data);
}

// Control bytes other than tab, line feed and carriage return do not occur in XML 1.0 text. UTF-16
// is exempt because its ASCII characters carry zero bytes.
bool is_binary_part(std::string_view bytes) {
  if (has_utf16_mark(bytes)) return false;
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // count as control bytes.
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
  });
}

std::optional<XmlTag> next_tag(std::string_view xml, std::size_t pos) {
  // Every path that continues must first move pos past the current "<", or the same one would be
  // found again without end.
  for (pos = xml.find('<', pos); pos != std::string_view::npos; pos = xml.find('<', pos)) {
    bool skipped = false;
    for (const Skipped& markup : SKIPPED) {
      if (xml.compare(pos, markup.open.size(), markup.open) != 0) continue;
      const std::size_t close = xml.find(markup.close, pos + markup.open.size());
      if (close == std::string_view::npos) return std::nullopt;
      pos = close + markup.close.size();
      skipped = true;
      break;
    }
    if (skipped) continue;
    const std::size_t gt = tag_close(xml, pos);
    // A tag cut off by the end of the data is not reported, so a caller never sees half its
    // attributes.
    if (gt == std::string_view::npos) return std::nullopt;
    XmlTag tag;
    tag.end = gt + 1;
    std::size_t name_at = pos + 1;
    if (xml[name_at] == '/') {
      tag.kind = XmlTag::Kind::end;
      ++name_at;
    } else if (xml[gt - 1] == '/') {
      tag.kind = XmlTag::Kind::empty;
    }
    // A declaration such as a document type names no element.
    if (xml[name_at] == '!') {
      pos = tag.end;
      continue;
    }
    std::size_t name_end = name_at;
    while (name_end < gt && !is_xml_space(xml[name_end]) && xml[name_end] != '/') ++name_end;
    const std::string_view qualified = xml.substr(name_at, name_end - name_at);
    const std::size_t colon = qualified.rfind(':');
    // The namespace prefix is dropped, so "<x:c>" and "<c>" both give "c".
    tag.name = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    // Text such as "<>" or "< a>" has no name and is passed over.
    if (tag.name.empty()) {
      pos = tag.end;
      continue;
    }
    // Leaves out the slash of an empty element: <c r="A1"/> keeps only the part from the space to
    // the closing quote.
    const std::size_t attributes_end = tag.kind == XmlTag::Kind::empty ? gt - 1 : gt;
    tag.attributes = xml.substr(name_end, attributes_end - std::min(name_end, attributes_end));
    return tag;
  }
  return std::nullopt;
}

namespace {

// The value of the first attribute whose name `wanted` accepts.
template <typename Wanted>
std::optional<std::string> attribute_where(const XmlTag& tag, Wanted wanted) {
  const std::string_view text = tag.attributes;
  std::size_t pos = 0;
  while (true) {
    while (pos < text.size() && is_xml_space(text[pos])) ++pos;
    if (pos == text.size()) return std::nullopt;
    const std::size_t name_at = pos;
    while (pos < text.size() && text[pos] != '=' && !is_xml_space(text[pos])) ++pos;
    const std::string_view found = text.substr(name_at, pos - name_at);
    while (pos < text.size() && is_xml_space(text[pos])) ++pos;
    if (pos == text.size() || text[pos] != '=') return std::nullopt;
    ++pos;
    while (pos < text.size() && is_xml_space(text[pos])) ++pos;
    if (pos == text.size() || (text[pos] != '"' && text[pos] != '\'')) return std::nullopt;
    const std::size_t close = text.find(text[pos], pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // References are resolved only after the closing quote is found, so a &quot; inside the value
    // cannot end it early.
    if (wanted(found)) return decode_references(text.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
}

}  // namespace

// Compares the name as written, prefix included: "id" does not match "r:id".
std::optional<std::string> attribute(const XmlTag& tag, std::string_view name) {
  return attribute_where(tag, [name](std::string_view found) { return found == name; });
}

// Accepts whatever prefix the writer chose, but requires one: "id" finds "r:id" and passes over a
// plain "id".
std::optional<std::string> prefixed_attribute(const XmlTag& tag, std::string_view local) {
  return attribute_where(tag, [local](std::string_view found) {
    const std::size_t colon = found.find(':');
    return colon != std::string_view::npos && colon > 0 && found.substr(colon + 1) == local;
  });
}

// Collects character data from pos, normally a start tag's end, up to the next real tag. Comments
// are dropped and the text around them joined; CDATA is copied without resolving references. So
// "a<!--x-->b<![CDATA[<]]>&amp;</t>" gives "ab<&".
std::string text_at(std::string_view xml, std::size_t pos) {
  constexpr std::string_view CDATA_OPEN = "<![CDATA[", CDATA_CLOSE = "]]>";
  constexpr std::string_view COMMENT_OPEN = "<!--", COMMENT_CLOSE = "-->";
  std::string out;
  while (pos < xml.size()) {
    const std::size_t lt = xml.find('<', pos);
    // With no "<" left, lt is npos and the length exceeds what remains, so substr takes the rest.
    out += decode_references(xml.substr(pos, lt - std::min(lt, pos)));
    if (lt == std::string_view::npos) break;
    if (xml.compare(lt, CDATA_OPEN.size(), CDATA_OPEN) == 0) {
      const std::size_t close = xml.find(CDATA_CLOSE, lt + CDATA_OPEN.size());
      const std::size_t data_at = lt + CDATA_OPEN.size();
      // An unclosed CDATA section gives all that is left of it.
      out += xml.substr(data_at, close == std::string_view::npos ? close : close - data_at);
      if (close == std::string_view::npos) break;
      pos = close + CDATA_CLOSE.size();
    } else if (xml.compare(lt, COMMENT_OPEN.size(), COMMENT_OPEN) == 0) {
      const std::size_t close = xml.find(COMMENT_CLOSE, lt + COMMENT_OPEN.size());
      if (close == std::string_view::npos) break;
      pos = close + COMMENT_CLOSE.size();
    } else {
      break;
    }
  }
  return out;
}

// Makes one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<". An
// ampersand that starts no known reference stays, and the text after it is copied as it stands.
std::string decode_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t amp; (amp = text.find('&', pos)) != std::string_view::npos;) {
    out.append(text.substr(pos, amp - pos));
    const std::optional<Reference> reference = reference_at(text, amp);
    if (reference) {
      unicode::append_utf8(out, reference->c);
      pos = amp + reference->length;
    } else {
      out.push_back('&');
      pos = amp + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

// Keeps the trailing slash, and is empty for a part at the root, so folder and name can be joined
// directly.
std::string_view folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

// A leading slash makes ref relative to the package root instead of the folder. From
// "xl/worksheets/", "../media/a.png" gives "xl/media/a.png". A ".." at the root is ignored, and
// the result has no leading slash.
std::string resolve_part(std::string_view folder, std::string_view ref) {
  std::string path;
  if (ref.starts_with('/')) {
    path = ref.substr(1);
  } else {
    path = std::string(folder) + std::string(ref);
  }
  // The steps are views into path, which must stay unchanged until they are joined.
  std::vector<std::string_view> steps;
  const std::string_view whole = path;
  for (std::size_t pos = 0; pos <= whole.size();) {
    std::size_t slash = whole.find('/', pos);
    if (slash == std::string_view::npos) slash = whole.size();
    const std::string_view step = whole.substr(pos, slash - pos);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    pos = slash + 1;
  }
  std::string out;
  for (std::string_view step : steps) {
    if (!out.empty()) out.push_back('/');
    out.append(step);
  }
  return out;
}

// The links of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels", and those of the package
// itself, named by an empty part, in "_rels/.rels". Without that part the result is empty.
Relationships relationships_of(const zip::Archive& package, std::string_view part) {
  const std::string_view folder = folder_of(part);
  const std::string rels =
      std::string(folder) + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
  const std::optional<std::string> xml = part_text(package, rels, RELATIONSHIPS_BYTES);
  Relationships found;
  if (!xml) return found;
  for (std::optional<XmlTag> tag = next_tag(*xml, 0); tag; tag = next_tag(*xml, tag->end)) {
    if (tag->name != "Relationship" || tag->kind == XmlTag::Kind::end) continue;
    const std::optional<std::string> id = attribute(*tag, "Id");
    const std::optional<std::string> type = attribute(*tag, "Type");
    const std::optional<std::string> target = attribute(*tag, "Target");
    // External targets lie outside the package and must not be resolved as part paths; a missing
    // TargetMode counts as internal.
    if (!id || !type || !target || attribute(*tag, "TargetMode") == "External") continue;
    // The kind is what follows the last slash of the type URI, such as "worksheet", so types that
    // differ only before it compare equal.
    const std::size_t slash = type->rfind('/');
    found.emplace(*id, Relationship{type->substr(slash == std::string::npos ? 0 : slash + 1),
                                    resolve_part(folder, *target)});
  }
  return found;
}

// When several relationships share the kind, the first in the container's order is taken.
std::optional<std::string> target_of_kind(const Relationships& relationships,
                                          std::string_view kind) {
  for (const auto& [id, relationship] : relationships) {
    if (relationship.kind == kind) return relationship.target;
  }
  return std::nullopt;
}

}  // namespace extract
