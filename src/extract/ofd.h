// OFD files, the national fixed-layout format of Chinese offices: a ZIP package whose entry
// OFD.xml names each document's root part, whose root lists the pages in order, and whose pages
// place runs of text (TextCode) by position, like a PDF that keeps its characters as text.
//
// The text comes out in the order the producer wrote it: documents, then pages, then the text
// objects of each page's content. Nothing in the format marks a word gap or a line end, so the
// positions decide: a space goes between two runs when the next one starts on another line or
// leaves a gap after the previous one; runs that touch, as the characters of a Chinese line do,
// join without one. Template pages (running headers and footers) and annotations are left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "extract/document.h"

namespace extract {

// Pages read before the reader gives up on filling a snippet: a document that shows no text on
// its first pages is a scan or a form, and the rest rarely differs.
inline constexpr std::size_t OFD_MAX_PAGES = 30;
// Parts read after OFD.xml, the documents' roots and their pages together: a package lists few
// documents, mostly one, so a list of thousands costs no more than a few pages do.
inline constexpr std::size_t OFD_MAX_PARTS = OFD_MAX_PAGES + 8;

// The text of the pages in order, until TEXT_ENOUGH characters, OFD_MAX_PAGES pages or
// OFD_MAX_PARTS parts. Each part is read once, however often it is named; a document named again
// is skipped. Every part read and every entry followed is taken from the document's budget,
// which ends the reading when it runs out. A page whose part is missing or damaged is skipped.
// nullopt when the package, OFD.xml, or the root part of a document it names cannot be read, or
// OFD.xml names no document.
std::optional<std::string> ofd_snippet(Document& document);

}  // namespace extract
