// The pages of a PDF document in reading order, with what a page's text depends on: its
// resources, inherited from the page tree when the page names none, and its content streams.
//
// The page tree comes from the file: a node reached twice (a loop) is skipped, nodes deeper
// than PAGE_TREE_MAX_DEPTH are skipped, and the walk stops at the pages asked for, so reading
// the first pages of a large document costs little.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "extract/pdf_file.h"
#include "extract/pdf_objects.h"

namespace extract::pdf {

inline constexpr std::size_t PAGE_TREE_MAX_DEPTH = 64;

struct Page {
  Ref ref;          // the page object; {0, 0} for a page written inside its parent
  Dict dict;        // the page dictionary as written
  Dict resources;   // its /Resources or the nearest ancestor's, resolved; empty when none
  std::optional<std::array<double, 4>> media_box;  // its own or inherited
  int rotate = 0;   // its own or inherited /Rotate: 0, 90, 180 or 270
};

// The document's first `max_pages` pages in order, from the catalog's /Pages. Empty when the
// catalog or its page tree is missing.
std::vector<Page> first_pages(const File& file, std::size_t max_pages);

// The page's content: its /Contents stream, or the streams of its /Contents array joined by a
// newline, each decrypted and decoded. Parts that cannot be decoded are left out.
std::string page_contents(const File& file, const Page& page);

}  // namespace extract::pdf
