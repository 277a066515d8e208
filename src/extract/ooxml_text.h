// What a reader sees of the text-bearing parts of Office Open XML documents, walked tag by tag:
// only the text of text elements, in the order the document shows it, and none of the markup
// around it (drawing positions, field instructions, style ids), which a blind removal of tags
// leaves as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace extract {

class ListNumbers;

// The visible text of a WordprocessingML part (word/document.xml): the runs' text in order,
// paragraphs a line apart, tabs and breaks as spaces. Left out: field instructions, deleted and
// moved-away text, ruby readings, hidden runs, the fallback copy of alternate content. Text of
// text boxes comes after the flow of the page, which is what a reader takes first. With
// `lists`, each numbered paragraph starts with its number ("1. ").
std::string word_text(std::string_view xml, ListNumbers* lists = nullptr);

// Where a layout or master part places its placeholders, for the slides that use it. A
// placeholder written without a place of its own takes the one `inherited` gives it (the
// master's, for a layout).
struct PlaceholderPlace {
  std::string type, index;  // as the placeholder writes them, "" for none
  std::int64_t x = 0, y = 0, height = 0;
};
using PlaceholderPlaces = std::vector<PlaceholderPlace>;
PlaceholderPlaces placeholder_places(std::string_view xml, const PlaceholderPlaces& inherited = {});

// The visible text of a slide part in reading order: the title first, then the other shapes
// line by line from the top, left to right within a line, as they are placed (a placeholder
// without a place of its own stands where `inherited`, its layout's places, puts it, and right
// after the title when that names none), then the date, footer and number placeholders.
std::string slide_text(std::string_view xml, const PlaceholderPlaces& inherited = {});

}  // namespace extract
