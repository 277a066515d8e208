#include "extract/pdf_content.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/unicode.h"
#include "extract/pdf_encodings.h"
#include "extract/pdf_layout.h"

namespace extract::pdf {
namespace {

// A gap of this much of the font size between two glyphs on one line separates words: wider
// than the kerning that TJ arrays carry, narrower than the space that a line of text leaves.
constexpr double WORD_GAP = 0.2;
// Chinese and Japanese set no spaces, but letter spacing and justification open gaps of up to a
// quarter of an em between their characters; a wider gap parts two words or table cells.
constexpr double CJK_GAP = 0.3;
// CJK text set tight overlaps a character's advance by up to about half an em, and a jump
// back further than this goes to other text.
constexpr double TIGHT_PUNCTUATION = 0.6;
// A shift across the line of this much of the font size starts another line: superscripts and
// subscripts shift less.
constexpr double LINE_SHIFT = 0.5;

// An affine matrix [a b c d e f], as the format writes them: a point (x, y) goes to
// (a x + c y + e, b x + d y + f).
using Matrix = std::array<double, 6>;
constexpr Matrix IDENTITY{1, 0, 0, 1, 0, 0};

// m1 then m2.
Matrix multiply(const Matrix& m1, const Matrix& m2) {
  return {m1[0] * m2[0] + m1[1] * m2[2],        m1[0] * m2[1] + m1[1] * m2[3],
          m1[2] * m2[0] + m1[3] * m2[2],        m1[2] * m2[1] + m1[3] * m2[3],
          m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5]};
}

Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

Point apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

bool finite(const Matrix& m) {
  for (double v : m) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

struct GraphicsState {
  Matrix ctm = IDENTITY;
  // The text state survives q and Q as part of the graphics state.
  const Font* font = nullptr;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;
  double leading = 0;
};

// Decides the spaces between glyphs from where they are drawn, and counts what it writes.
class TextWriter {
 public:
  TextWriter(PageText& out, std::size_t enough_chars) : out_(out), enough_chars_(enough_chars) {
    if (!out_.text.empty()) space_pending_ = true;
  }

  bool full() const { return out_.chars >= enough_chars_; }

  void add(const PlacedText& place) {
    const std::string_view utf8 = place.text;
    const char32_t first = first_char(utf8);
    if (first == 0 || full()) return;
    if (last_) {
      const double dx = (place.start.x - last_->end.x) * last_->baseline.x +
                        (place.start.y - last_->end.y) * last_->baseline.y;
      const double dy = (place.start.x - last_->end.x) * -last_->baseline.y +
                        (place.start.y - last_->end.y) * last_->baseline.x;
      const double size = std::max(place.size, last_->size);
      // Another line, a jump back along this one (a cell to the left), or a gap between
      // words, which Chinese and Japanese text open only wider. CJK punctuation set half its
      // width tight makes the next character start back over it.
      const bool both_wide = wide(last_char_) && wide(first);
      if (std::abs(dy) > LINE_SHIFT * size ||
          dx < -(both_wide ? TIGHT_PUNCTUATION : WORD_GAP) * size) {
        space_pending_ = true;
      } else if (dx > (unspaced(last_char_) && unspaced(first) ? CJK_GAP : WORD_GAP) * size) {
        space_pending_ = true;
      }
    }
    if (space_pending_ && !out_.text.empty() && out_.text.back() != ' ' &&
        !unicode::is_space(first)) {
      out_.text.push_back(' ');
      ++out_.chars;
    }
    space_pending_ = false;
    for (std::size_t pos = 0; pos < utf8.size() && !full();) {
      const unicode::Utf8Step step = unicode::utf8_step(utf8, pos);
      if (!step.valid) {
        ++pos;
        continue;
      }
      out_.text.append(utf8.substr(pos, step.length));
      ++out_.chars;
      last_char_ = step.code_point;
      pos += step.length;
    }
    last_ = place;
  }

 private:
  static char32_t first_char(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
      const unicode::Utf8Step step = unicode::utf8_step(utf8, pos);
      if (step.valid) return step.code_point;
      ++pos;
    }
    return 0;
  }
  static bool wide(char32_t c) { return unicode::display_width(c) == 2; }
  // Wide text written without spaces between words: Chinese and Japanese, not Korean, whose
  // Hangul words are spaced as Latin ones are.
  static bool unspaced(char32_t c) {
    const bool hangul = (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
                        (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
    return wide(c) && !hangul;
  }

  PageText& out_;
  std::size_t enough_chars_;
  std::optional<PlacedText> last_;
  char32_t last_char_ = 0;
  bool space_pending_ = false;
};

// The text a page draws, kept in drawing order until the page is done and can be read in
// reading order. A page that draws more than MAX_PAGE_GLYPHS pieces is read as far as that.
class PageGlyphs {
 public:
  bool full() const { return pieces_.size() >= MAX_PAGE_GLYPHS; }
  void add(std::string text, PlacedText place) {
    if (full()) return;
    place.text = std::move(text);
    pieces_.push_back(std::move(place));
  }
  // A glyph whose text was given for its whole span: the span's text reaches as far as it.
  void pass(const PlacedText& place) {
    if (!pieces_.empty()) pieces_.back().end = place.end;
  }
  const std::vector<PlacedText>& pieces() const { return pieces_; }

 private:
  std::vector<PlacedText> pieces_;
};

// A text string of the document (not of a font): UTF-16BE or UTF-8 after their byte-order
// marks, else one byte per character, which PDFDocEncoding shares with Latin-1 for text.
std::string text_string(std::string_view bytes) {
  std::string out;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    for (std::size_t pos = 2; pos + 2 <= bytes.size();) {
      const Utf16Char c = utf16be_at(bytes, pos);
      if (c.valid) unicode::append_utf8(out, c.code_point);
      pos += c.length;
    }
    return out;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  for (unsigned char byte : bytes) unicode::append_utf8(out, byte);
  return out;
}

// The /ActualText of a marked-content span's properties: the text that the glyphs inside the
// span stand for, which a document gives when its glyphs do not say (a missing font drawn as
// blanks, a ligature, a drawn symbol).
std::optional<std::string> actual_text(const std::vector<Object>& operands) {
  if (operands.size() < 2) return std::nullopt;
  const Dict* properties = operands.back().dict();
  const Object* text = properties ? properties->get("ActualText") : nullptr;
  const std::string* bytes = text ? text->string() : nullptr;
  if (!bytes) return std::nullopt;
  return text_string(*bytes);
}

double number_or(const Object& object, double fallback) {
  const std::optional<double> value = object.number();
  return value && std::isfinite(*value) ? *value : fallback;
}

class ContentReader {
 public:
  ContentReader(PageGlyphs& glyphs, Budget& budget) : glyphs_(glyphs), budget_(budget) {}

  void read(std::string_view content, ContentResources& resources, const Matrix& ctm,
            std::size_t depth) {
    std::vector<GraphicsState> saved;
    GraphicsState state = state_;
    state.ctm = ctm;
    Matrix text_matrix = IDENTITY, line_matrix = IDENTITY;
    std::vector<Object> operands;
    Lexer lexer(content);
    while (!glyphs_.full() && operators_ < MAX_PAGE_OPERATORS) {
      Token token = lexer.next();
      if (token.kind == Token::Kind::end) break;
      if (token.kind == Token::Kind::object) {
        if (operands.size() < MAX_OPERANDS) operands.push_back(std::move(token.object));
        continue;
      }
      if (!take(budget_.operators, 1)) break;
      ++operators_;
      const std::string_view op = token.keyword;
      auto operand = [&](std::size_t i) { return number_or(operands[i], 0); };
      auto next_line = [&](double tx, double ty) {
        line_matrix = multiply(translation(tx, ty), line_matrix);
        text_matrix = line_matrix;
      };
      if (op == "BT") {
        text_matrix = line_matrix = IDENTITY;
      } else if (op == "Tf" && operands.size() >= 2) {
        const std::string* name = operands[operands.size() - 2].name();
        state.font = name ? resources.font(*name) : nullptr;
        state.font_size = number_or(operands.back(), 0);
      } else if (op == "Tc" && !operands.empty()) {
        state.char_spacing = number_or(operands.back(), 0);
      } else if (op == "Tw" && !operands.empty()) {
        state.word_spacing = number_or(operands.back(), 0);
      } else if (op == "Tz" && !operands.empty()) {
        state.horizontal_scale = number_or(operands.back(), 100) / 100;
      } else if (op == "TL" && !operands.empty()) {
        state.leading = number_or(operands.back(), 0);
      } else if (op == "Td" && operands.size() >= 2) {
        next_line(operand(operands.size() - 2), operand(operands.size() - 1));
      } else if (op == "TD" && operands.size() >= 2) {
        state.leading = -operand(operands.size() - 1);
        next_line(operand(operands.size() - 2), operand(operands.size() - 1));
      } else if (op == "Tm" && operands.size() >= 6) {
        Matrix m;
        for (std::size_t i = 0; i < 6; ++i) m[i] = operand(operands.size() - 6 + i);
        if (finite(m)) text_matrix = line_matrix = m;
      } else if (op == "T*") {
        next_line(0, -state.leading);
      } else if (op == "Tj" && !operands.empty()) {
        show(operands.back(), state, text_matrix);
      } else if (op == "'" && !operands.empty()) {
        next_line(0, -state.leading);
        show(operands.back(), state, text_matrix);
      } else if (op == "\"" && operands.size() >= 3) {
        state.word_spacing = operand(operands.size() - 3);
        state.char_spacing = operand(operands.size() - 2);
        next_line(0, -state.leading);
        show(operands.back(), state, text_matrix);
      } else if (op == "TJ" && !operands.empty()) {
        if (const Array* parts = operands.back().array()) {
          for (const Object& part : *parts) {
            if (part.string()) {
              show(part, state, text_matrix);
            } else if (const std::optional<double> shift = part.number()) {
              // Thousandths of the font size: back along a line, further down a vertical one.
              const double move = -*shift / 1000 * state.font_size;
              const Matrix shifted = state.font && state.font->vertical()
                                         ? translation(0, move)
                                         : translation(move * state.horizontal_scale, 0);
              if (finite(shifted)) text_matrix = multiply(shifted, text_matrix);
            }
          }
        }
      } else if (op == "q") {
        if (saved.size() < MAX_SAVED_STATES) saved.push_back(state);
      } else if (op == "Q") {
        if (!saved.empty()) {
          state = saved.back();
          saved.pop_back();
        }
      } else if (op == "cm" && operands.size() >= 6) {
        Matrix m;
        for (std::size_t i = 0; i < 6; ++i) m[i] = operand(operands.size() - 6 + i);
        if (finite(m)) state.ctm = multiply(m, state.ctm);
      } else if (op == "Do" && !operands.empty() && depth < MAX_FORM_DEPTH) {
        if (const std::string* name = operands.back().name()) {
          draw_form(*name, resources, state, depth);
        }
      } else if (op == "ID") {
        lexer.skip_inline_image_data();
      } else if (op == "BMC" || op == "BDC") {
        if (spans_.size() < MAX_SPANS) {
          spans_.push_back(op == "BDC" && !in_actual_text() ? actual_text(operands)
                                                             : std::nullopt);
        }
      } else if (op == "EMC") {
        if (!spans_.empty()) spans_.pop_back();
      }
      operands.clear();
    }
  }

 private:
  static constexpr std::size_t MAX_SAVED_STATES = 64;
  static constexpr std::size_t MAX_SPANS = 64;

  void write(const Glyph& glyph, const PlacedText& place) {
    if (!in_actual_text()) {
      glyphs_.add(glyph.text, place);
      return;
    }
    std::optional<std::string>& span = actual_span();
    if (span->empty()) {
      glyphs_.pass(place);
      return;
    }
    glyphs_.add(std::move(*span), place);
    span->clear();  // given once, at the span's first glyph
  }

  // Inside a span with actual text, which stands for every glyph in it, nested spans included.
  bool in_actual_text() const {
    for (const std::optional<std::string>& span : spans_) {
      if (span) return true;
    }
    return false;
  }
  std::optional<std::string>& actual_span() {
    for (std::optional<std::string>& span : spans_) {
      if (span) return span;
    }
    return spans_.back();
  }

  void draw_form(const std::string& name, ContentResources& resources,
                 const GraphicsState& state, std::size_t depth) {
    const ContentResources::Form* form = resources.form(name);
    // Drawn again, a form's content is read again: it costs what decoding it did.
    if (!form || !take(budget_.decoded, form->content.size())) return;
    Matrix matrix = form->matrix;
    if (!finite(matrix)) matrix = IDENTITY;
    const GraphicsState outer = state_;
    state_ = state;
    read(form->content, form->resources ? *form->resources : resources,
         multiply(matrix, state.ctm), depth + 1);
    state_ = outer;
  }

  // Shows a string: each glyph placed by the text rendering matrix, then the text position
  // moved by its width, the character spacing and, for a one-byte space, the word spacing. A
  // vertical font's glyphs advance down by a full em, the metrics such fonts mostly have.
  void show(const Object& string, const GraphicsState& state, Matrix& text_matrix) {
    const std::string* bytes = string.string();
    if (!bytes || !state.font) return;
    const double size = state.font_size;
    const double scale = state.horizontal_scale;
    const bool vertical = state.font->vertical();
    for (std::size_t pos = 0; pos < bytes->size();) {
      const std::optional<Glyph> next = state.font->next_glyph(*bytes, pos);
      if (!next) continue;
      const Glyph& glyph = *next;
      const Matrix rendering = multiply(text_matrix, state.ctm);
      const double spacing = state.char_spacing + (glyph.word_space ? state.word_spacing : 0);
      const double advance =
          vertical ? -(size + spacing) : (glyph.width / 1000 * size + spacing) * scale;
      if ((in_actual_text() || !glyph.text.empty()) && std::isfinite(advance)) {
        PlacedText place;
        place.start = apply(rendering, 0, 0);
        place.end = vertical ? apply(rendering, 0, advance) : apply(rendering, advance, 0);
        const Point along = vertical ? apply(rendering, 0, -1) : apply(rendering, 1, 0);
        const double dx = along.x - place.start.x, dy = along.y - place.start.y;
        const double length = std::hypot(dx, dy);
        if (length > 0 && std::isfinite(length)) place.baseline = {dx / length, dy / length};
        const Point up = apply(rendering, 0, size);
        place.size = std::hypot(up.x - place.start.x, up.y - place.start.y);
        if (std::isfinite(place.size)) write(glyph, place);
      }
      if (std::isfinite(advance)) {
        text_matrix =
            multiply(vertical ? translation(0, advance) : translation(advance, 0), text_matrix);
      }
      if (glyphs_.full()) return;
    }
  }

  PageGlyphs& glyphs_;
  Budget& budget_;
  GraphicsState state_;  // the state a form starts with
  // The open marked-content spans, each with its actual text while that is still to be given.
  std::vector<std::optional<std::string>> spans_;
  std::size_t operators_ = 0;
};

// Whether the middle of the piece lies on the page: a glyph cut by the edge still counts when
// most of it shows.
bool on_page(const PlacedText& piece, const std::array<double, 4>& box) {
  const double x = (piece.start.x + piece.end.x) / 2, y = (piece.start.y + piece.end.y) / 2;
  return x >= std::min(box[0], box[2]) && x <= std::max(box[0], box[2]) &&
         y >= std::min(box[1], box[3]) && y <= std::max(box[1], box[3]);
}

}  // namespace

void read_page_text(std::string_view content, ContentResources& resources, std::size_t enough_chars,
                    PageText& out, Budget& budget,
                    const std::optional<std::array<double, 4>>& page_box) {
  PageGlyphs glyphs;
  ContentReader reader(glyphs, budget);
  reader.read(content, resources, IDENTITY, /*depth=*/0);
  TextWriter writer(out, enough_chars);
  for (std::size_t i : reading_order(glyphs.pieces())) {
    if (writer.full()) break;
    const PlacedText& piece = glyphs.pieces()[i];
    if (page_box && !on_page(piece, *page_box)) continue;
    writer.add(piece);
  }
}

}  // namespace extract::pdf
