// CMap programs, as PDF files embed them: the codespace that splits a shown string into
// character codes, and the mappings of codes to Unicode text (bfchar and bfrange: ToUnicode
// maps) or to CIDs (cidchar and cidrange: the encodings of composite fonts). usecmap and notdef
// mappings are ignored.
//
// Input is hostile: only the first CMAP_MAX_BYTES of a program are read; at most CMAP_MAX_CHARS
// single mappings (each bfchar and cidchar, and each element of a bfrange's destination array)
// and CMAP_MAX_RANGES ranges are kept, and later ones dropped; a range stays one entry however
// many codes it spans, so a 0000-FFFF range costs what one code does; a destination keeps at
// most CMAP_MAX_DESTINATION UTF-16 units. Lookups take logarithmic time whatever the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace extract::pdf {

inline constexpr std::size_t CMAP_MAX_BYTES = 1 << 20;
inline constexpr std::size_t CMAP_MAX_CHARS = 100000;
inline constexpr std::size_t CMAP_MAX_RANGES = 100000;
inline constexpr std::size_t CMAP_MAX_DESTINATION = 64;

// A character code. Its length is part of it: <41> and <0041> are different codes.
struct CharCode {
  std::uint32_t value = 0;
  std::uint8_t length = 0;  // bytes, 1 to 4
  friend bool operator==(const CharCode&, const CharCode&) = default;
};

// The code that starts at some position of a shown string.
struct CodeSplit {
  CharCode code;       // the bytes taken, as a big-endian number
  bool valid = false;  // false when the bytes match no codespace range: they form no code
};

class CMap {
 public:
  // The code at bytes[pos] (pos < bytes.size()): the shortest sequence of 1 to 4 bytes whose
  // every byte lies within the bounds of a codespace range of its length. A sequence that
  // matches none is invalid and takes as many bytes as the shortest codespace range (fewer at
  // the end of the string), so reading resynchronizes as a viewer would. Without codespace
  // ranges every code is two bytes, as in the Identity CMaps that embedded ones mostly copy.
  CodeSplit code_at(std::string_view bytes, std::size_t pos) const;

  // The UTF-8 text that bfchar or bfrange give a code; nullopt when they give it none. A code
  // that no mapping of its own length covers is looked up by its value at the other lengths,
  // for ToUnicode maps that write a simple font's one-byte codes as two bytes or the reverse.
  std::optional<std::string> text(CharCode code) const;

  // The CID that cidchar or cidrange give a code of its very length; nullopt when none. A
  // CMap that gives CIDs also splits the codes, so their lengths agree.
  std::optional<std::uint32_t> cid(CharCode code) const;

  // The name that usecmap gives, empty when there is none: a ToUnicode map that builds on a
  // collection's Unicode CMap (Adobe-Korea1-UCS2) says which collection its codes' CIDs are of.
  const std::string& used_cmap() const;

  // Bytes its tables take.
  std::size_t footprint() const;

 private:
  struct Tables;
  friend class CMapParser;
  friend CMap parse_cmap(std::string_view program);
  explicit CMap(std::shared_ptr<const Tables> tables) : tables_(std::move(tables)) {}

  std::shared_ptr<const Tables> tables_;  // never null
};

// The CMap that a program defines. Malformed parts are skipped; an empty or unreadable program
// gives a CMap without codespace or mappings.
CMap parse_cmap(std::string_view program);

}  // namespace extract::pdf
