// What a reader sees of the text-bearing parts of Office Open XML documents, walked tag by tag:
// only the text of text elements, in the order the document shows it, and none of the markup
// around it (drawing positions, field instructions, style ids), which a blind removal of tags
// leaves as text.
#pragma once

#include <string>
#include <string_view>

namespace extract {

class ListNumbers;

// The visible text of a WordprocessingML part (word/document.xml): the runs' text in order,
// paragraphs a line apart, tabs and breaks as spaces. Left out: field instructions, deleted and
// moved-away text, ruby readings, hidden runs, the fallback copy of alternate content. Text of
// text boxes comes after the flow of the page, which is what a reader takes first. With
// `lists`, each numbered paragraph starts with its number ("1. ").
std::string word_text(std::string_view xml, ListNumbers* lists = nullptr);

// The visible text of a slide part in reading order: the title first, then the other shapes
// top to bottom and left to right as they are placed (a placeholder that inherits its place
// from the layout stands right after the title), then the date, footer and number placeholders.
std::string slide_text(std::string_view xml);

}  // namespace extract
