// The numbers Word draws before the paragraphs of a numbered list ("1.", "(一)", "a)"): part of
// what a reader sees, which the body's text does not hold. The definitions come from the
// package's numbering part; the counting happens as the body's paragraphs go by.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace extract {

// `n` as a list level of this w:numFmt shows it ("decimal" 3, "lowerLetter" c, "upperRoman" III,
// "chineseCounting" 三, "decimalEnclosedCircle" ③); decimal for a format not known here.
std::string list_number(int n, std::string_view format);

class ListNumbers {
 public:
  // Reads the definitions of a numbering part (word/numbering.xml); a part that is missing or
  // damaged defines nothing, and its lists then show no numbers.
  explicit ListNumbers(std::string_view numbering_xml);

  // The label of the next paragraph of list `num_id` at `level` (0 to 8), counted; "" for a
  // bulleted or unnumbered level and for a list the part does not define.
  std::string next(std::string_view num_id, int level);

 private:
  static constexpr int LEVELS = 9;
  struct Level {
    std::string format = "decimal";  // w:numFmt
    std::string text;                // w:lvlText, "%1." and the like
    int start = 1;
  };
  using Levels = std::array<Level, LEVELS>;

  std::map<std::string, std::string, std::less<>> abstract_of_;           // numId -> abstractNumId
  std::map<std::string, Levels, std::less<>> definitions_;                // abstractNumId -> levels
  std::map<std::string, std::array<int, LEVELS>, std::less<>> counters_;  // numId -> counts
};

}  // namespace extract
