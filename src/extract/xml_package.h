// Packages of XML parts in a ZIP container, the way OFD and EPUB files are built: a bounded
// prefix of one part, the tags of a part walked without a parser, and
// the paths by which one part names another.
//
// Parts are hostile like everything else: each walk moves only forward and stops at the first
// construct that does not close, so no input costs more than one pass.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "extract/zip_reader.h"

namespace extract {

// Whether `bytes` are no XML text: XML allows no control character but tab, LF and CR, so any
// other is a picture, a font or damage under a text part's name. A part in UTF-16 (it starts
// with its byte-order mark) is text.
bool is_binary_part(std::string_view bytes);

// The part's first `limit` bytes as UTF-8 text, invalid sequences (a character the limit cut
// included) dropped, decoded from UTF-16 when the part is saved so. Empty for a binary part,
// whose bytes would come through as stray characters. nullopt when the part is missing or
// unreadable.
std::optional<std::string> part_text(const zip::Archive& package, std::string_view name,
                                     std::size_t limit);

struct XmlTag {
  enum class Kind { start, end, empty };
  Kind kind = Kind::start;
  std::string_view name;        // the local name: "ofd:TextCode" and "TextCode" are both "TextCode"
  std::string_view attributes;  // everything between the qualified name and the closing ">"
  std::size_t end = 0;          // just past the closing ">"
};

// The next start, end or empty-element tag at or after `pos`, past comments, processing
// instructions, declarations and CDATA sections. nullopt when no complete tag follows: the rest
// of the text is cut off or is no markup.
std::optional<XmlTag> next_tag(std::string_view xml, std::size_t pos);

// The value of the tag's attribute with exactly this name, references decoded. nullopt when the
// tag has none or its attributes are malformed before it.
std::optional<std::string> attribute(const XmlTag& tag, std::string_view name);

// The same for an attribute in a namespace, whatever prefix the document binds to it: "r:id"
// and "ns2:id" both answer `local` "id", an unprefixed "id" does not.
std::optional<std::string> prefixed_attribute(const XmlTag& tag, std::string_view local);

// The character data from `pos` up to the next tag, references decoded, CDATA sections as
// written and comments left out.
std::string text_at(std::string_view xml, std::size_t pos);

// `text` with its character references decoded: the five named ones and the decimal and
// hexadecimal numeric ones. An ampersand that starts none of them, or a number that is no
// character, stays as written.
std::string decode_references(std::string_view text);

// The folder of a part name with its final slash: "Doc_0/Document.xml" gives "Doc_0/", and a part
// at the root gives "".
std::string_view folder_of(std::string_view part);

// The part name that `ref`, written in a part of `folder`, points to: relative to that folder, or
// to the package's root when it starts with "/"; "." and ".." steps are resolved, and ".." never
// climbs above the root.
std::string resolve_part(std::string_view folder, std::string_view ref);

// A relationship of one part to another, by its id.
struct Relationship {
  std::string kind;    // the last step of its type: "worksheet", "styles", "slideLayout"
  std::string target;  // the part it points to
};
using Relationships = std::map<std::string, Relationship>;

// Uncompressed bytes read of a relationships part: far more than any real one holds.
inline constexpr std::size_t RELATIONSHIPS_BYTES = 256 * 1024;

// The relationships of `part` ("" for the package's own), from its ".rels" part; the external
// ones are left out. Empty when there are none or the part cannot be read.
Relationships relationships_of(const zip::Archive& package, std::string_view part);

// The target of the first relationship of that kind, by id.
std::optional<std::string> target_of_kind(const Relationships& relationships,
                                          std::string_view kind);

}  // namespace extract
