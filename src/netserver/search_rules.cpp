#include "netserver/search_rules.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "formats/page_payload.h"
#include "netserver/pinyin_table.h"
#include "page/payload.h"

namespace search_rules {
namespace {

using json = nlohmann::json;

constexpr int READING_VERSION = 1;
constexpr std::size_t MAX_KINDS = 16;

// Points of a main term where it stands, and of one held only as pinyin: the page's table.
constexpr int NAME_POINTS = 10, PATH_POINTS = 3, SNIPPET_POINTS = 3;
constexpr int LONG_NAME_POINTS = 15;
constexpr std::size_t LONG_TERM_UNITS = 4;
constexpr int PINYIN_NAME_POINTS = 6, PINYIN_PATH_POINTS = 2;
// A term shorter than this, in UTF-16 units, matches so many snippets that only names and
// folders are searched for it.
constexpr std::size_t SNIPPET_TERM_UNITS = 2;

// The page measures words in UTF-16 code units: a character beyond the BMP counts twice.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const unicode::Utf8Step step = unicode::utf8_step(utf8, i);
    units += step.code_point >= 0x10000 ? 2 : 1;
    i += step.length;
  }
  return units;
}

bool is_word(const json& value) {
  if (!value.is_string()) return false;
  const std::string& word = value.get_ref<const std::string&>();
  return !word.empty() && unicode::code_point_count(word) <= MAX_WORD_CHARS;
}

// A list of at most `most` words; nothing when it is none.
std::optional<std::vector<std::string>> word_list(const json& value, std::size_t most) {
  if (!value.is_array() || value.size() > most) return std::nullopt;
  std::vector<std::string> words;
  for (const json& word : value) {
    if (!is_word(word)) return std::nullopt;
    words.push_back(word.get<std::string>());
  }
  return words;
}

std::vector<std::string> split_syllables(const std::string& way) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t cut; (cut = way.find(' ', at)) != std::string::npos; at = cut + 1) {
    parts.push_back(way.substr(at, cut - at));
  }
  parts.push_back(way.substr(at));
  return parts;
}

// The spelling of `term` as the reading gives it, checked against the table: every syllable
// one of it, the cuts spelling the term, initials only for a short word of initials.
std::optional<Spelling> spelling_of(const json& value, const std::string& term) {
  if (!value.is_object() || !value.contains("ways") || !value["ways"].is_array() ||
      value["ways"].size() > MAX_WAYS || !value.value("initials", json()).is_boolean()) {
    return std::nullopt;
  }
  const std::string word = unicode::lower(term);
  Spelling spelt;
  spelt.initials = value["initials"].get<bool>();
  for (const json& way : value["ways"]) {
    if (!way.is_string()) return std::nullopt;
    std::vector<std::string> parts = split_syllables(way.get<std::string>());
    std::string joined;
    for (const std::string& syllable : parts) {
      if (pinyin_table::syllable_chars(syllable).empty()) return std::nullopt;
      joined += syllable;
    }
    if (joined != word) return std::nullopt;
    spelt.ways.push_back(std::move(parts));
  }
  if (spelt.initials) {
    if (word.size() > MAX_INITIALS) return std::nullopt;
    for (const char letter : word) {
      if (!pinyin_table::is_initial(letter)) return std::nullopt;
    }
  }
  if (spelt.ways.empty() && !spelt.initials) return std::nullopt;
  return spelt;
}

std::optional<Reading> reading_of(const json& doc) {
  if (!doc.is_object() || doc.value("v", json()) != READING_VERSION) return std::nullopt;
  Reading reading;
  const json& groups = doc.value("groups", json());
  if (!groups.is_array() || groups.size() > MAX_GROUPS) return std::nullopt;
  for (const json& group : groups) {
    std::optional<std::vector<std::string>> words = word_list(group, MAX_GROUP_WORDS);
    if (!words || words->empty()) return std::nullopt;
    reading.groups.push_back(std::move(*words));
  }
  const json& spelt = doc.value("spelt", json());
  if (!spelt.is_array() || spelt.size() != groups.size()) return std::nullopt;
  for (std::size_t k = 0; k < spelt.size(); ++k) {
    if (spelt[k].is_null()) {
      reading.spelt.emplace_back();
      continue;
    }
    std::optional<Spelling> one = spelling_of(spelt[k], reading.groups[k][0]);
    if (!one) return std::nullopt;
    reading.spelt.push_back(std::move(one));
  }
  const json& time = doc.value("time", json());
  if (!time.is_null()) {
    if (!time.is_array() || time.size() != 2 || !time[0].is_number() || !time[1].is_number()) {
      return std::nullopt;
    }
    reading.time = std::array<double, 2>{time[0].get<double>(), time[1].get<double>()};
    if (!std::isfinite((*reading.time)[0]) || !std::isfinite((*reading.time)[1]))
      return std::nullopt;
  }
  auto exclude = word_list(doc.value("exclude", json::array()), MAX_EXCLUDED);
  auto types = word_list(doc.value("types", json::array()), MAX_TYPES);
  auto kinds = word_list(doc.value("kinds", json::array()), MAX_KINDS);
  if (!exclude || !types || !kinds) return std::nullopt;
  reading.exclude = std::move(*exclude);
  reading.types = std::move(*types);
  reading.kinds = std::move(*kinds);
  return reading;
}

// A class of characters as a bitmap from its lowest character to its highest: a pinyin class
// holds hundreds or thousands of characters, and every character of every name and folder
// searched is tested against it.
class CharClass {
 public:
  explicit CharClass(std::u32string_view chars) {
    if (chars.empty()) return;
    first_ = *std::min_element(chars.begin(), chars.end());
    size_ = *std::max_element(chars.begin(), chars.end()) - first_ + 1;
    bits_.assign((size_ + 63) / 64, 0);
    for (const char32_t c : chars)
      bits_[(c - first_) / 64] |= std::uint64_t{1} << ((c - first_) % 64);
  }
  bool holds(char32_t c) const {
    return c >= first_ && c - first_ < size_ &&
           ((bits_[(c - first_) / 64] >> ((c - first_) % 64)) & 1);
  }

 private:
  char32_t first_ = 0, size_ = 0;
  std::vector<std::uint64_t> bits_;
};

// A pinyin spelling as character classes: per way one class per syllable, and one per letter
// when read as initials.
struct Spelt {
  std::vector<std::vector<CharClass>> ways;
  std::vector<CharClass> initials;  // empty when not read so
};

// A reading lower-cased and resolved once for all the entries it is tested on.
struct Rules {
  std::vector<std::vector<std::string>> groups;  // lower-cased
  std::vector<std::optional<Spelt>> spelt;
  std::vector<std::string> exclude;  // lower-cased
  bool any_spelt = false;
};

Rules rules_of(const Reading& reading) {
  Rules rules;
  for (const auto& group : reading.groups) {
    std::vector<std::string>& words = rules.groups.emplace_back();
    for (const std::string& word : group) words.push_back(unicode::lower(word));
  }
  for (std::size_t k = 0; k < reading.groups.size(); ++k) {
    const std::optional<Spelling>* given = k < reading.spelt.size() ? &reading.spelt[k] : nullptr;
    if (given == nullptr || !*given) {
      rules.spelt.emplace_back();
      continue;
    }
    Spelt spelt;
    for (const auto& way : (*given)->ways) {
      auto& classes = spelt.ways.emplace_back();
      for (const std::string& syllable : way) {
        classes.emplace_back(pinyin_table::syllable_chars(syllable));
      }
    }
    if ((*given)->initials) {
      for (const char letter : rules.groups[k][0]) {
        spelt.initials.emplace_back(pinyin_table::initial_chars(letter));
      }
    }
    rules.spelt.push_back(std::move(spelt));
    rules.any_spelt = true;
  }
  for (const std::string& word : reading.exclude) rules.exclude.push_back(unicode::lower(word));
  return rules;
}

// Whether text[at...] holds one character of each class in turn.
bool reads_at(const std::vector<CharClass>& classes, std::u32string_view text, std::size_t at) {
  if (classes.empty() || at + classes.size() > text.size()) return false;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (!classes[k].holds(text[at + k])) return false;
  }
  return true;
}

// Whether `text` holds a run of characters that the spelling reads: one per class of a way, or
// one per initial.
bool spells(const Spelt& spelt, std::u32string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const auto& way : spelt.ways) {
      if (reads_at(way, text, at)) return true;
    }
    if (reads_at(spelt.initials, text, at)) return true;
  }
  return false;
}

// The characters from U+0800 to U+FFFF that lower-casing changes, found once by asking
// unicode::to_lower itself, so that the test below can never disagree with it.
const std::vector<bool>& changed_by_lowering() {
  static const std::vector<bool> TABLE = [] {
    std::vector<bool> table(0x10000, false);
    for (char32_t c = 0x800; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      const std::u32string_view one(&c, 1);
      table[c] = unicode::to_lower(one) != one;
    }
    return table;
  }();
  return TABLE;
}

// What lower-casing does to a text, told without lowering it: nothing, or only its ASCII
// capitals (the drive letter of every folder) when each of its other characters has three bytes
// and no case (Chinese, its punctuation, full-width forms); anything else (two- and four-byte
// characters, say) goes the sure way. Most names, folders and snippets are of the first two
// kinds, and lowering them all the sure way would cost most of a search.
enum class Lowering { none, ascii, full };

Lowering lowering_of(std::string_view utf8) {
  const std::vector<bool>& changed = changed_by_lowering();
  Lowering lowering = Lowering::none;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      if (b >= 'A' && b <= 'Z') lowering = Lowering::ascii;
      ++i;
      continue;
    }
    if (b < 0xE0 || b > 0xEF || i + 2 >= utf8.size() ||
        (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) != 0x80 ||
        (static_cast<unsigned char>(utf8[i + 2]) & 0xC0) != 0x80) {
      return Lowering::full;
    }
    const char32_t c =
        (static_cast<char32_t>(b & 0x0F) << 12) |
        (static_cast<char32_t>(static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
        (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
    if (changed[c]) return Lowering::full;
    i += 3;
  }
  return lowering;
}

// `text` lower-cased: itself when lowering changes nothing, else the lowered copy in `store`.
std::string_view lowered(std::string_view text, std::string& store) {
  switch (lowering_of(text)) {
    case Lowering::none:
      return text;
    case Lowering::ascii:
      store.assign(text);
      for (char& c : store) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return store;
    case Lowering::full:
      break;
  }
  store = unicode::lower(text);
  return store;
}

// An entry's texts as the page searches them. Filled in place and never copied: the texts may
// lie in its own stores.
struct Texts {
  std::string_view n, ld, t;  // name, folder ("" when none) and snippet, lower-cased
  std::u32string n32, ld32;   // name and folder as characters, for pinyin
  std::string n_store, ld_store, t_store;

  Texts(const Entry& entry, bool spelt) {
    n = lowered(entry.name, n_store);
    ld = lowered(entry.folder, ld_store);
    t = lowered(entry.snippet, t_store);
    if (spelt) {
      n32 = unicode::to_u32(n);
      ld32 = unicode::to_u32(ld);
    }
  }
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;
};

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// The path is folder, "\", name: a word without a backslash lies in one of the two.
bool path_holds(const Texts& x, const std::string& w) {
  if (contains(x.n, w)) return true;
  if (x.ld.empty()) return false;
  return contains(x.ld, w) ||
         (contains(w, "\\") && contains(std::string(x.ld) + "\\" + std::string(x.n), w));
}

bool holds_word(const Texts& x, const std::string& w) {
  return path_holds(x, w) || (utf16_length(w) >= SNIPPET_TERM_UNITS && contains(x.t, w));
}

bool holds_spelt(const Texts& x, const Spelt& spelt) {
  return spells(spelt, x.n32) || (!x.ld.empty() && spells(spelt, x.ld32));
}

bool holds_group(const Texts& x, const Rules& rules, std::size_t k) {
  for (const std::string& w : rules.groups[k]) {
    if (holds_word(x, w)) return true;
  }
  return rules.spelt[k] && holds_spelt(x, *rules.spelt[k]);
}

int term_points(const std::string& w, bool in_name, bool in_path, bool in_snippet) {
  int points = 0;
  if (in_name) points += NAME_POINTS + (utf16_length(w) >= LONG_TERM_UNITS ? LONG_NAME_POINTS : 0);
  if (in_name || in_path) points += PATH_POINTS;
  if (in_snippet) points += SNIPPET_POINTS;
  return points;
}

int score_of(const Texts& x, const Rules& rules) {
  int score = 0;
  for (std::size_t k = 0; k < rules.groups.size(); ++k) {
    const std::string& w = rules.groups[k][0];
    const bool in_name = contains(x.n, w);
    const int points = term_points(w, in_name, in_name || path_holds(x, w),
                                   utf16_length(w) >= SNIPPET_TERM_UNITS && contains(x.t, w));
    if (points != 0 || !rules.spelt[k]) {
      score += points;
    } else if (spells(*rules.spelt[k], x.n32)) {
      score += PINYIN_NAME_POINTS;
    } else if (!x.ld.empty() && spells(*rules.spelt[k], x.ld32)) {
      score += PINYIN_PATH_POINTS;
    }
  }
  return score;
}

bool type_chosen(const std::vector<std::string>& types, const std::string& ext) {
  const auto has = [&](std::string_view e) {
    return std::find(types.begin(), types.end(), e) != types.end();
  };
  return has(ext) || (ext.empty() && has(page_payload::NO_EXT));
}

bool passes(const Entry& entry, const Texts& x, const Reading& reading, const Rules& rules,
            const std::string& machine) {
  if (!machine.empty() && entry.machine != machine) return false;
  if (reading.time) {
    const double m = static_cast<double>(entry.mtime);
    if (!(m >= (*reading.time)[0] && m <= (*reading.time)[1])) return false;
  }
  if (!reading.types.empty() && !type_chosen(reading.types, entry.ext)) return false;
  for (const std::string& w : rules.exclude) {
    if (path_holds(x, w)) return false;
  }
  return true;
}

enum class Order { newest, oldest, name, size };

Order order_of(std::string_view sort) {
  if (sort == "time_asc") return Order::oldest;
  if (sort == "name") return Order::name;
  if (sort == "size") return Order::size;
  return Order::newest;
}

struct Hit {
  std::size_t entry;
  int score;
  std::string name;  // name_order_key, for the name order only
};

}  // namespace

ParsedReading parse_reading(std::string_view text) {
  if (text.size() > MAX_READING_BYTES) return {std::nullopt, "查询太长，请减少一些词再搜索"};
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  std::optional<Reading> reading = reading_of(doc);
  if (!reading) return {std::nullopt, "查询的解读无法识别（请刷新页面后再试）"};
  return {std::move(reading), ""};
}

Entry entry_of(const offline::Record& record, std::string machine, std::uint64_t seq) {
  Entry entry;
  entry.machine = std::move(machine);
  entry.folder = offline::row_folder(record.p);
  entry.name = offline::row_name(record);
  entry.ext = record.e;
  entry.snippet = offline::row_snippet(record.t);
  entry.size = record.s;
  entry.mtime = record.m;
  entry.seq = seq;
  return entry;
}

std::string shown_path(const Entry& entry) {
  return entry.folder.empty() ? entry.name : entry.folder + "\\" + entry.name;
}

std::string name_order_key(std::string_view name) {
  const std::u32string lowered = unicode::to_u32(unicode::lower(name));
  std::string key;
  key.reserve(lowered.size() * 2);
  const auto unit = [&key](std::uint32_t u) {
    key.push_back(static_cast<char>(u >> 8));
    key.push_back(static_cast<char>(u & 0xFF));
  };
  for (const char32_t c : lowered) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return key;
}

std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::filter:
      return "FILTER";
    case Mode::every:
      return "AND";
    case Mode::any:
      return "OR";
  }
  return "";
}

Result search(const Reading& reading, const Request& request, const std::vector<Entry>& entries) {
  const Rules rules = rules_of(reading);
  const Order order = order_of(request.sort);
  const bool terms = !rules.groups.empty();
  // The sort value "time" lists hits newest first without ranking them.
  const bool by_score = terms && order == Order::newest && request.sort != "time";

  Result result;
  std::vector<Hit> every, any;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Texts x(entries[i], rules.any_spelt);
    if (!passes(entries[i], x, reading, rules, request.machine)) continue;
    bool all = true, some = !terms;
    for (std::size_t k = 0; k < rules.groups.size(); ++k) {
      const bool held = holds_group(x, rules, k);
      all = all && held;
      some = some || held;
      if (!all && (some || !every.empty())) break;
    }
    if (!some) continue;
    if (terms && !all && !every.empty()) continue;
    Hit hit{i, by_score ? score_of(x, rules) : 0,
            order == Order::name ? name_order_key(entries[i].name) : std::string()};
    (terms && all ? every : any).push_back(std::move(hit));
  }
  std::vector<Hit>& hits = terms && !every.empty() ? every : any;
  result.mode = !terms ? Mode::filter : !every.empty() ? Mode::every : Mode::any;
  result.total = hits.size();
  result.pages = std::max<std::size_t>(1, (hits.size() + PER_PAGE - 1) / PER_PAGE);
  result.page = static_cast<std::size_t>(
      std::clamp<std::int64_t>(request.page, 1, static_cast<std::int64_t>(result.pages)));

  // The page compares times and sizes as JavaScript numbers.
  const auto number = [](std::int64_t v) { return static_cast<double>(v); };
  const auto before = [&](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    const Entry& x = entries[a.entry];
    const Entry& y = entries[b.entry];
    switch (order) {
      case Order::newest:
        if (number(x.mtime) != number(y.mtime)) return number(x.mtime) > number(y.mtime);
        break;
      case Order::oldest:
        if (number(x.mtime) != number(y.mtime)) return number(x.mtime) < number(y.mtime);
        break;
      case Order::size:
        if (number(x.size) != number(y.size)) return number(x.size) > number(y.size);
        break;
      case Order::name:
        if (a.name != b.name) return a.name < b.name;
        break;
    }
    return x.seq < y.seq;
  };
  // Only the page asked for is put in order.
  const std::size_t from = (result.page - 1) * PER_PAGE;
  const std::size_t to = std::min(hits.size(), result.page * PER_PAGE);
  if (from > 0) std::nth_element(hits.begin(), hits.begin() + from, hits.end(), before);
  std::partial_sort(hits.begin() + from, hits.begin() + to, hits.end(), before);
  for (std::size_t k = from; k < to; ++k) result.items.push_back(hits[k].entry);
  return result;
}

}  // namespace search_rules
