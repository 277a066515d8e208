// The text that a page's content stream shows, in reading order (see pdf_layout.h): the text
// operators with the fonts of the page's resources, and the forms the page draws.
//
// Where the text goes decides the spaces between pieces: a move to another line is a space, and
// so is a gap of about a fifth of the font size or more between Latin or Korean words, whether a
// TJ displacement or a move opens it; between two Chinese or Japanese characters only a gap of
// a third of the font size or more does, as letter spacing and justification open less. Glyph
// positions follow the text and graphics state (Tm, Td, TD, T*, TL, Tc, Tw, Tz, cm, q and Q), so
// that gaps are measured as drawn.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "extract/document.h"
#include "extract/pdf_fonts.h"

namespace extract::pdf {

// Forms inside forms are followed this deep; deeper ones are skipped.
inline constexpr std::size_t MAX_FORM_DEPTH = 4;
// Operators read of one page, its forms included: a form that draws itself many times at every
// depth would otherwise multiply the work without bound. The document's budget bounds the
// operators of all its pages together.
inline constexpr std::size_t MAX_PAGE_OPERATORS = 500000;
// Glyphs kept of one page until it is read in order: several times what a dense page holds, so
// that a page that draws its text two or three times over still reads whole.
inline constexpr std::size_t MAX_PAGE_GLYPHS = 12000;
// Operands kept before an operator: no text operator takes more than a TJ array, which is one.
inline constexpr std::size_t MAX_OPERANDS = 16;

// What a content stream draws with: the fonts and forms that its resources name.
class ContentResources {
 public:
  virtual ~ContentResources() = default;
  // The font that /Font names so; nullptr when there is none.
  virtual const Font* font(std::string_view name) = 0;
  // The form that /XObject names so, with its own resources (or these, when it has none).
  // nullptr for an image, a missing object or one that cannot be decoded. A form is drawn from
  // what was loaded when it was first named: drawn again, it costs no copy.
  struct Form {
    std::string content;
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
    ContentResources* resources = nullptr;  // owned with the form
  };
  virtual const Form* form(std::string_view name) = 0;
};

// Text gathered from the pages of a document, in reading order.
struct PageText {
  std::string text;       // UTF-8; pieces and lines separated by single spaces
  std::size_t chars = 0;  // code points in `text`
};

// Appends the text that one page's content shows to `out`, a space before it when `out` already
// holds text. The page's glyphs are gathered first, up to MAX_PAGE_GLYPHS, then written in
// reading order until `out` holds `enough_chars` code points. Gathering stops early when the
// budget runs out: each operator takes one of its operators, and each form drawn its content's
// bytes from its decoded bytes, as if the content were decoded again.
// Text drawn off the page, outside `page_box` (x0, y0, x1, y1 as /MediaBox gives them: a form's
// text placed beyond the sheet, labels moved aside), shows nowhere and is left out; without a
// box all text counts.
void read_page_text(std::string_view content, ContentResources& resources, std::size_t enough_chars,
                    PageText& out, Budget& budget,
                    const std::optional<std::array<double, 4>>& page_box = std::nullopt);

}  // namespace extract::pdf
