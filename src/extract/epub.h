// EPUB e-books: a ZIP package whose META-INF/container.xml names the package document (OPF),
// whose manifest lists the book's parts and whose spine puts the content documents, XHTML
// pages, in reading order. The body of each of those is read as a saved web page is, so a book's
// snippet follows the same text rule as a page's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "extract/document.h"

namespace extract {

// Content documents read before the reader gives up on filling a snippet: covers, title pages
// and tables of contents come first and often hold little text, but tens of them do not.
inline constexpr std::size_t EPUB_MAX_CONTENT_DOCUMENTS = 30;

// The text of the spine's content documents in reading order, until a snippet is full or
// EPUB_MAX_CONTENT_DOCUMENTS have been tried. Parts marked as not in the linear reading order,
// parts that are no XHTML, and parts that are missing or damaged are skipped; a navigation
// document is read only where the spine lists it. nullopt when the package, its container or
// its package document cannot be read.
std::optional<std::string> epub_snippet(Document& document);

}  // namespace extract
