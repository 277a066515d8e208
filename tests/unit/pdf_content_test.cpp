
#include "extract/pdf_content.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "base/unicode.h"

namespace {

using extract::pdf::ContentResources;
using extract::pdf::Font;
using extract::pdf::Glyph;
using extract::pdf::PageText;

// One-byte codes read as Latin-1, 500 thousandths wide, like a simple font.
class LatinFont : public Font {
 public:
  std::optional<Glyph> next_glyph(std::string_view bytes, std::size_t& pos) const override {
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    ++decoded;
    Glyph glyph;
    glyph.code = byte;
    unicode::append_utf8(glyph.text, byte);
    glyph.width = 500;
    glyph.word_space = byte == ' ';
    return glyph;
  }
  std::size_t footprint() const override { return sizeof(*this); }
  mutable std::size_t decoded = 0;  // glyphs asked for
};

// Two-byte codes read as UTF-16BE, a full em wide, like a CJK font with 2-byte codes.
class WideFont : public Font {
 public:
  std::optional<Glyph> next_glyph(std::string_view bytes, std::size_t& pos) const override {
    if (pos + 2 > bytes.size()) {
      pos = bytes.size();
      return std::nullopt;
    }
    Glyph glyph;
    glyph.code =
        static_cast<unsigned char>(bytes[pos]) << 8 | static_cast<unsigned char>(bytes[pos + 1]);
    pos += 2;
    unicode::append_utf8(glyph.text, glyph.code);
    glyph.width = 1000;
    return glyph;
  }
  std::size_t footprint() const override { return sizeof(*this); }
};

// The same codes written top to bottom, as a -V CMap writes them.
class VerticalFont : public WideFont {
 public:
  bool vertical() const override { return true; }
};

class FakeResources : public ContentResources {
 public:
  const Font* font(std::string_view name) override {
    if (name == "F1") return &latin_;
    if (name == "F2") return &wide_;
    if (name == "F3") return &vertical_;
    return nullptr;
  }
  const Form* form(std::string_view name) override {
    const auto it = forms.find(std::string(name));
    if (it == forms.end()) return nullptr;
    return &loaded_.emplace(it->first, Form{it->second, {1, 0, 0, 1, 0, 0}, nullptr}).first->second;
  }
  std::map<std::string, std::string> forms;
  LatinFont latin_;

 private:
  WideFont wide_;
  VerticalFont vertical_;
  std::map<std::string, Form> loaded_;
};

constexpr std::string_view FORM = "BT /F1 10 Tf 0 0 Td (In form) Tj ET";

std::string page_text(std::string_view content, std::size_t enough = 1000,
                      extract::Budget budget = {}) {
  FakeResources resources;
  resources.forms["Fm1"] = FORM;
  resources.forms["Self"] = "BT /F1 10 Tf (x) Tj ET 1 0 0 1 0 -20 cm /Self Do";
  PageText out;
  extract::pdf::read_page_text(content, resources, enough, out, budget);
  EXPECT_EQ(out.chars, unicode::code_point_count(out.text)) << content;
  return out.text;
}

TEST(PdfContent, PlacesSpacesWhereTheTextLeavesGaps) {
  const struct {
    std::string_view content;
    std::string_view expected;
  } cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "Hello"},
      // TJ: kerning stays inside a word, a displacement of a third of an em separates words.
      {"BT /F1 12 Tf [(He) -20 (llo) -333 (World)] TJ ET", "Hello World"},
      // Moves to another line, by Td, TD, T* with TL, and the quote operators.
      {"BT /F1 12 Tf 72 700 Td (Line one) Tj 0 -14 Td (Line two) Tj ET", "Line one Line two"},
      {"BT /F1 12 Tf 72 700 Td (a) Tj 0 -14 TD (b) Tj T* (c) Tj ET", "a b c"},
      {"BT /F1 12 Tf 14 TL (a) Tj (b) ' 1 0 (c) \" ET", "a b c"},
      // Glyphs placed one by one with Tm: adjacent ones join, a jump ahead separates.
      {"BT /F1 12 Tf 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 78 700 Tm (B) Tj "
       "1 0 0 1 100 700 Tm (C) Tj ET",
       "AB C"},
      // Within a CJK run a gap under a third of an em (letter spacing, justification) adds
      // nothing, a wider one parts two words or cells; between Latin and CJK it is a space.
      {"BT /F2 12 Tf 72 700 Td <4E2D> Tj 15 0 Td <6587> Tj ET", "中文"},
      {"BT /F2 12 Tf 72 700 Td <4E2D> Tj 17 0 Td <6587> Tj ET", "中 文"},
      {"BT /F2 12 Tf 72 700 Td <4E2D> Tj 30 0 Td <6587> Tj ET", "中 文"},
      {"BT /F1 12 Tf 72 700 Td (PDF) Tj 30 0 Td /F2 12 Tf <6587> Tj ET", "PDF 文"},
      // Korean spaces its words as Latin text does: the same gap separates them.
      {"BT /F2 12 Tf 72 700 Td <D55CAE00> Tj 30 0 Td <B9D0> Tj ET", "한글 말"},
      {"BT /F2 12 Tf 72 700 Td <D55CAE00> Tj 24 0 Td <B9D0> Tj ET", "한글말"},
      // CJK punctuation set half-width tight: the next character starts back over it.
      {"BT /F2 12 Tf 72 700 Td <FF1A> Tj 7 0 Td <6570> Tj ET", "：数"},
      // A scaled page (as browsers print) measures gaps in the size as drawn.
      {"q 0.5 0 0 0.5 0 0 cm BT /F1 24 Tf [(ab) -50 (cd) -400 (ef)] TJ ET Q", "abcd ef"},
      // Word spacing widens spaces; the space glyph itself is text.
      {"BT /F1 12 Tf 5 Tw (a b) Tj ET", "a b"},
      // Forms draw their text where the page draws them, above or below the page's own; one
      // that draws itself stops at the depth limit.
      {"BT /F1 12 Tf 0 20 Td (Page) Tj ET /Fm1 Do", "Page In form"},
      {"/Fm1 Do BT /F1 12 Tf 0 20 Td (Page) Tj ET", "Page In form"},
      {"/Self Do", "x x x x"},
      // Inline image data never reaches the text, whatever bytes it holds.
      {"BI /W 1 /H 1 ID \xff(Tj) ) Tj\nEI BT /F1 12 Tf (After) Tj ET", "After"},
      // Actual text stands for the glyphs of its span, once, at their place; spans without
      // it, and text after the span, read as usual.
      {"BT /F1 12 Tf /Span <</ActualText <FEFF9752D83DDE00>>> BDC (xy) Tj EMC (z) Tj ET", "青😀z"},
      {"BT /F1 12 Tf /P <</MCID 0>> BDC (a) Tj EMC /Span <</ActualText (fi)>> BDC (X) Tj EMC "
       "/Artifact BMC (b) Tj EMC ET",
       "afib"},
      {"BT /F1 12 Tf /Span <</ActualText <FEFF>>> BDC (hidden) Tj EMC 100 0 Td (shown) Tj ET",
       "shown"},
      // No font, an unknown font, operators without operands: nothing shown, nothing broken.
      {"BT (No font) Tj ET", ""},
      {"BT /F9 12 Tf (Unknown) Tj ET", ""},
      {"BT Tf Tj TJ Td Tm cm ' \" ET Q Q Q", ""},
      {"BT /F1 12 Tf [(a) /Name true (b)] TJ ET", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text(c.content), c.expected) << c.content;
}

TEST(PdfContent, ReadsThePageByWhereItsTextStandsNotWhenItIsDrawn) {
  const struct {
    const char* what;
    std::string_view content;
    std::string_view expected;
    std::size_t enough = 1000;
  } cases[] = {
      {"the page number drawn first, the title last",
       "BT /F1 10 Tf 300 40 Td (3) Tj ET BT /F1 10 Tf 72 600 Td (Body text) Tj ET "
       "BT /F1 18 Tf 72 750 Td (Title) Tj ET",
       "Title Body text 3"},
      {"two runs on one baseline drawn right to left",
       "BT /F1 12 Tf 130 700 Td (world) Tj -58 0 Td (hello) Tj ET", "hello world"},
      {"a CJK line drawn from its end", "BT /F2 12 Tf 84 700 Td <6587> Tj -12 0 Td <4E2D> Tj ET",
       "中文"},
      {"fake bold: a word drawn three times a fraction of a point apart",
       "BT /F1 12 Tf 72 700 Td (Bold) Tj 0.3 0 Td (Bold) Tj 0.3 0 Td (Bold) Tj "
       "100 0 Td (text) Tj ET",
       "Bold text"},
      // Vertical writing: columns down the page, the rightmost first, whatever the order drawn.
      {"two vertical columns drawn left one first",
       "BT /F3 12 Tf 80 700 Td <8A9E5B57> Tj ET BT /F3 12 Tf 100 700 Td <65E5672C> Tj ET",
       "日本 語字"},
      {"a vertical column drawn in two pieces from its foot",
       "BT /F3 12 Tf 100 688 Td <672C> Tj 0 12 Td <65E5> Tj ET", "日本"},
      {"TJ moves a vertical column down",
       "BT /F3 12 Tf 100 700 Td [<65E5> 1000 <672C>] TJ ET BT /F3 12 Tf 100 688 Td <8A9E> Tj ET",
       "日語本"},
      // Enough text counts in reading order: the title drawn last still leads.
      {"enough text reached by what is drawn first",
       "BT /F1 10 Tf 72 100 Td (later text) Tj ET BT /F1 10 Tf 72 700 Td (First) Tj ET",
       "First", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text(c.content, c.enough), c.expected) << c.what;
}

TEST(PdfContent, StopsWhenEnoughAndSeparatesPages) {
  EXPECT_EQ(page_text("BT /F1 12 Tf (abcdef) Tj (ghi) Tj ET", 4), "abcd");
  // Full at the end of one part of a TJ: the gap before the next adds no space either.
  EXPECT_EQ(page_text("BT /F1 12 Tf [(abcd) -500 (ef)] TJ ET", 4), "abcd");
  FakeResources resources;
  PageText out;
  extract::Budget budget;
  extract::pdf::read_page_text("BT /F1 12 Tf (one) Tj ET", resources, 100, out, budget);
  extract::pdf::read_page_text("BT /F1 12 Tf (two) Tj ET", resources, 100, out, budget);
  EXPECT_EQ(out.text, "one two");
  EXPECT_EQ(out.chars, 7u);
}

TEST(PdfContent, TextOffThePageIsLeftOut) {
  const std::array<double, 4> a4{0, 0, 595, 842};
  const struct {
    const char* what;
    std::string content;
    std::optional<std::array<double, 4>> box;
    std::string expected;
  } cases[] = {
      {"a label moved below the sheet", "BT /F1 10 Tf 72 700 Td (Name) Tj 0 -900 Td (Hidden) Tj ET",
       a4, "Name"},
      {"placed left of it by a turned matrix",
       "BT /F1 10 Tf 0 1 -1 0 0 0 Tm -151.9 -38.6 Td (Off) Tj 0 1 -1 0 0 0 Tm 162 -150.5 Td "
       "(On) Tj ET",
       a4, "On"},
      {"cut by the edge, mostly on it", "BT /F1 10 Tf -2 700 Td (Edge) Tj ET", a4, "Edge"},
      {"a word across the edge keeps the glyphs on the page",
       "BT /F1 10 Tf 585 700 Td (Edge) Tj ET", a4, "Ed"},
      {"a box written from its top right corner",
       "BT /F1 10 Tf 72 700 Td (In) Tj 0 200 Td (Out) Tj ET", std::array<double, 4>{595, 842, 0, 0},
       "In"},
      {"no box: everything counts", "BT /F1 10 Tf 0 -900 Td (Below) Tj ET", std::nullopt, "Below"},
  };
  for (const auto& c : cases) {
    FakeResources resources;
    PageText out;
    extract::Budget budget;
    extract::pdf::read_page_text(c.content, resources, 100, out, budget, c.box);
    EXPECT_EQ(out.text, c.expected) << c.what;
  }
}

// The string that found the fault: megabytes shown at once, of which the snippet needs a few
// characters. They are decoded only as far as a page's glyphs are kept for ordering.
TEST(PdfContent, DecodesAShownStringOnlyAsFarAsTheTextNeeds) {
  FakeResources resources;
  PageText out;
  extract::Budget budget;
  const std::string content = "BT /F1 12 Tf (" + std::string(10 << 20, 'a') + ") Tj ET";
  extract::pdf::read_page_text(content, resources, 600, out, budget);
  EXPECT_EQ(out.chars, 600u);
  EXPECT_EQ(resources.latin_.decoded, extract::pdf::MAX_PAGE_GLYPHS);
}

TEST(PdfContent, TheBudgetEndsTheOperatorsAndTheDrawsOfForms) {
  const struct {
    const char* what;
    std::string content;
    extract::Budget budget;
    std::string expected;
  } cases[] = {
      {"operators within the budget",
       "BT /F1 12 Tf (a) Tj 0 -20 Td (b) Tj ET",
       {.operators = 5},
       "a b"},
      {"operators past it", "BT /F1 12 Tf (a) Tj 0 -20 Td (b) Tj ET", {.operators = 4}, "a"},
      // Each draw pays the bytes of the form's content, the first one too.
      {"draws within the budget",
       "/Fm1 Do 1 0 0 1 0 -20 cm /Fm1 Do",
       {.decoded = 2 * FORM.size()},
       "In form In form"},
      {"draws past it",
       "/Fm1 Do 1 0 0 1 0 -20 cm /Fm1 Do",
       {.decoded = 2 * FORM.size() - 1},
       "In form"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_text(c.content, 1000, c.budget), c.expected) << c.what;
  }
}

}  // namespace
