// Slide text of PowerPoint 97–2003 presentations (.ppt; WPS Presentation saves .dps in the same
// format), read from the records of the "PowerPoint Document" stream.
//
// Slide order comes from the document's slide list, whose entries stand in presentation order.
// The drawing of each slide is found through the persist directory of the newest edit. When the
// list names no slide that can be read and carries no text itself, the slides are taken in
// stream order instead. Masters, notes and names (CString) are never read.
//
// A slide's text comes in reading order: its title first (a title placeholder, or the list's
// title text), then the list's text that no shape shows, then the shapes line by line from the
// top and left to right within a line (shapes in groups placed on the slide through their
// group's coordinates), then text with no place, in stream order. A shape shows the list's text
// when it refers to it, or when it holds the same text (PowerPoint keeps placeholder text in the
// list; LibreOffice writes it into the shapes and leaves the list empty).
//
// Text atoms become UTF-8 with paragraph, line and tab marks as spaces, runs of white space as
// one, other control characters and lone surrogates dropped; a slide's atoms are joined by
// spaces.
//
// Input is hostile: every record must fit inside its parent, containers nest at most
// PPT_MAX_DEPTH deep (walked with an explicit stack), the number of records and directory entries
// visited is bounded, and each slide's text is cut at PPT_SLIDE_TEXT_LIMIT code points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/snippet.h"

namespace extract {

// Code points kept of one slide: well past what the stop rule and the snippet can use.
inline constexpr std::size_t PPT_SLIDE_TEXT_LIMIT = 2000;
inline constexpr std::size_t PPT_MAX_DEPTH = 32;

// The text of each slide in slide order, as UTF-8 (one string per slide, possibly empty, its text
// atoms joined by spaces), stopping by the rule above. nullopt when the stream holds no readable
// record structure or no slide text, so the caller falls back.
std::optional<std::vector<std::string>> ppt_slide_texts(std::string_view powerpoint_document);

}  // namespace extract
