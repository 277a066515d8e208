// What the bytes of a shown string mean: each font of a page turns them into codes, the codes
// into Unicode text and advance widths. ToUnicode maps come first (with the forms producers
// write besides bfchar and bfrange: code points as cidchar and cidrange, and /Identity-H for
// codes that are UTF-16 already); codes they leave out take the font's encoding: the predefined
// Chinese CMaps (GB-EUC, GBK-EUC and GBK2K as GBK bytes, UniGB-UCS2 and UniGB-UTF16 as UTF-16,
// the other collections' Unicode CMaps likewise), the CMaps named by a national character set
// (JIS X 0208's H and V, EUC, Shift-JIS, KS X 1001, Unified Hangul Code, Big Five, GB 2312)
// through their Windows code page, the CIDs of Adobe-GB1, -CNS1, -Japan1 and -Korea1 (also
// when only the ToUnicode map's usecmap names the collection), or a simple font's base
// encoding and Differences. A composite font of another collection without a ToUnicode map
// gives no text, but still its widths; CID 0, the missing glyph, never gives text.
//
// Widths come from /DW and /W of a composite font's first descendant, and from /FirstChar,
// /Widths and the descriptor's /MissingWidth of a simple font (scaled by /FontMatrix for Type 3).
// A simple font without /Widths, mostly one of the standard fonts, gets an average width.
//
// Font dictionaries are hostile: every array read is bounded, CMaps as pdf_cmap.h bounds them,
// and descendant fonts are read one level deep, never loaded as fonts themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/pdf_objects.h"

namespace extract::pdf {

struct Glyph {
  std::uint32_t code = 0;
  std::string text;       // UTF-8; empty when the font does not say what the code means
  double width = 0;       // the advance in thousandths of the font size
  bool word_space = false;  // a one-byte code 32, which the word spacing operator widens
};

class Font {
 public:
  virtual ~Font() = default;
  // The glyph of the code that starts at bytes[pos] (pos < bytes.size()), with pos moved past
  // the code's bytes; nullopt when they form no code of the font. A shown string is read one
  // glyph at a time, so a reader that has enough text stops without decoding the rest of it.
  virtual std::optional<Glyph> next_glyph(std::string_view bytes, std::size_t& pos) const = 0;
  // Whether the font writes top to bottom (a -V CMap, or an embedded one of /WMode 1): each
  // glyph then advances down the page instead of along the line.
  virtual bool vertical() const { return false; }
  // Bytes the font keeps in its tables, which the document's budget of allocations pays for.
  virtual std::size_t footprint() const = 0;

  // The glyphs of a whole string in order; bytes that form no code are skipped.
  std::vector<Glyph> glyphs(std::string_view bytes) const;
};

// The font that a font dictionary describes, as far as text goes. Never null: a font that
// cannot be understood reads one-byte codes as WinAnsi text with a default width. The font
// holds its CMaps parsed and its text and widths tables built, so callers load each font
// object once and keep it for every string shown in it, whether the object is referred to or
// written inline.
std::unique_ptr<Font> load_font(const Dict& font, const Resolver& file);

}  // namespace extract::pdf
