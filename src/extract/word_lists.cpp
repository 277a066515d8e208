/*
 * Builds list labels in two stages. Reading the numbering XML fills one map from list id to
 * definition id and another from definition id to nine levels; each call to next() then follows
 * both maps, advances the list's counters and expands the level's text pattern through
 * list_number. Counters are kept by list id, so lists sharing a definition count separately. Since
 * next() changes them, it has to be called once per list paragraph, in document order.
 */
#include "extract/word_lists.h"

#include <charconv>
#include <optional>

#include "base/unicode.h"
#include "extract/xml_package.h"

namespace extract {
namespace {

int number_of(const std::optional<std::string>& text, int otherwise) {
  int value = 0;
  // from_chars stops at the first non-digit, so "3x" gives 3; empty, non-numeric or out-of-range
  // text gives `otherwise`.
  if (!text ||
      std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc{}) {
    return otherwise;
  }
  return value;
}

std::string letters(int n, char first) {
  // a … z, then aa … zz, as Word counts on.
  if (n < 1) return std::to_string(n);
  // For 28, repeat is 2 and the letter index 27 % 26 = 1, giving "bb". The cap of 20 keeps a huge
  // start value from building a huge label.
  const int repeat = (n - 1) / 26 + 1;
  return std::string(static_cast<std::size_t>(std::min(repeat, 20)),
                     static_cast<char>(first + (n - 1) % 26));
}

std::string roman(int n, bool upper) {
  if (n < 1 || n > 3999) return std::to_string(n);
  constexpr std::pair<int, const char*> PARTS[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  // Greedy from the largest value, so the table must stay in descending order with pairs like "cm"
  // included: 1994 gives m, cm, xc, iv.
  for (const auto& [value, text] : PARTS) {
    while (n >= value) {
      out += text;
      n -= value;
    }
  }
  return upper ? unicode::upper(out) : out;
}

// 一 … 九十九, as Chinese documents number their sections.
std::string chinese(int n) {
  static constexpr const char* DIGITS[] = {"零", "一", "二", "三", "四",
                                           "五", "六", "七", "八", "九"};
  if (n < 1 || n > 99) return std::to_string(n);
  if (n < 10) return DIGITS[n];
  // From 10 to 19 the tens digit is left out: 15 is 十五, but 42 is 四十二.
  std::string out = n >= 20 ? std::string(DIGITS[n / 10]) + "十" : std::string("十");
  if (n % 10) out += DIGITS[n % 10];
  return out;
}

}  // namespace

std::string list_number(int n, std::string_view format) {
  if (format == "decimalZero") return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n);
  if (format == "lowerLetter") return letters(n, 'a');
  if (format == "upperLetter") return letters(n, 'A');
  if (format == "lowerRoman") return roman(n, false);
  if (format == "upperRoman") return roman(n, true);
  if (format == "chineseCounting" || format == "chineseCountingThousand" ||
      format == "japaneseCounting" || format == "chineseLegalSimplified") {
    return chinese(n);
  }
  if (format == "ideographTraditional") {
    static constexpr const char* STEMS[] = {"甲", "乙", "丙", "丁", "戊",
                                            "己", "庚", "辛", "壬", "癸"};
    return n >= 1 && n <= 10 ? STEMS[n - 1] : std::to_string(n);
  }
  if (format == "decimalEnclosedCircle" || format == "decimalEnclosedCircleChinese") {
    // Numbers outside 1 to 20 fall through to plain decimal at the end.
    if (n >= 1 && n <= 20) {
      std::string out;
      unicode::append_utf8(out, static_cast<char32_t>(0x2460 + n - 1));
      return out;
    }
  }
  return std::to_string(n);
}

ListNumbers::ListNumbers(std::string_view xml) {
  std::string abstract_id, num_id;
  Levels* levels = nullptr;
  Level* level = nullptr;
  for (std::optional<XmlTag> tag = next_tag(xml, 0); tag; tag = next_tag(xml, tag->end)) {
    const std::string_view name = tag->name;
    if (tag->kind == XmlTag::Kind::end) {
      if (name == "abstractNum") levels = nullptr;
      if (name == "lvl") level = nullptr;
      if (name == "num") num_id.clear();
      continue;
    }
    if (name == "abstractNum") {
      abstract_id = prefixed_attribute(*tag, "abstractNumId").value_or("");
      // Map nodes do not move, so this pointer stays valid while later definitions are added.
      levels = &definitions_[abstract_id];
    } else if (name == "lvl" && levels) {
      const int at = number_of(prefixed_attribute(*tag, "ilvl"), -1);
      // An index out of range leaves `level` null, so the elements inside that level are skipped.
      level = at >= 0 && at < LEVELS ? &(*levels)[static_cast<std::size_t>(at)] : nullptr;
    } else if (level && name == "start") {
      level->start = number_of(prefixed_attribute(*tag, "val"), 1);
    } else if (level && name == "numFmt") {
      level->format = prefixed_attribute(*tag, "val").value_or("decimal");
    } else if (level && name == "lvlText") {
      level->text = prefixed_attribute(*tag, "val").value_or("");
    } else if (name == "num") {
      num_id = prefixed_attribute(*tag, "numId").value_or("");
    } else if (name == "abstractNumId" && !num_id.empty()) {
      abstract_of_[num_id] = prefixed_attribute(*tag, "val").value_or("");
    }
  }
}

std::string ListNumbers::next(std::string_view num_id, int level) {
  if (level < 0 || level >= LEVELS) return {};
  const auto abstract = abstract_of_.find(num_id);
  if (abstract == abstract_of_.end()) return {};
  const auto definition = definitions_.find(abstract->second);
  if (definition == definitions_.end()) return {};
  const Levels& levels = definition->second;
  auto [found, fresh] = counters_.try_emplace(std::string(num_id));
  std::array<int, LEVELS>& counts = found->second;
  if (fresh) {
    // One below the start, so that the increment below yields the start value itself.
    for (int i = 0; i < LEVELS; ++i) counts[i] = levels[i].start - 1;
  }
  ++counts[level];
  // Deeper levels restart: after 1.1 and 1.2, a top-level 2 is followed by 2.1.
  for (int i = level + 1; i < LEVELS; ++i) counts[i] = levels[i].start - 1;

  const Level& shown = levels[static_cast<std::size_t>(level)];
  // Checked after counting, so an unlabelled paragraph still advances its level and restarts
  // deeper ones.
  if (shown.format == "bullet" || shown.format == "none") return {};
  std::string label;
  for (std::size_t i = 0; i < shown.text.size(); ++i) {
    const char c = shown.text[i];
    // With counts 2 and 3 in decimal, "%1.%2" gives "2.3", each placeholder using its own level's
    // format. Digits 1 to 9 map to indexes 0 to 8, which must stay below LEVELS; any other '%' is
    // copied as it is.
    if (c == '%' && i + 1 < shown.text.size() && shown.text[i + 1] >= '1' &&
        shown.text[i + 1] <= '9') {
      const int of = shown.text[i + 1] - '1';
      label += list_number(counts[of], levels[of].format);
      ++i;
    } else {
      label += c;
    }
  }
  return label;
}

}  // namespace extract
