#include "base/ini.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "base/unicode.h"

namespace ini {
namespace {

// References may lead to values that hold references themselves; the limit stops loops.
constexpr int MAX_EXPANSION_DEPTH = 10;
// The depth limit bounds depth, not size: sixteen references a level, nine levels deep, fit in
// a kilobyte of file and expand to gigabytes. No setting comes near this bound.
constexpr std::size_t MAX_EXPANDED_BYTES = 64 * 1024;
// Long offending lines are cut in messages so that the message stays one readable line.
constexpr std::size_t EXCERPT_LEN = 40;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool is_comment_mark(char32_t c) { return c == U'#' || c == U';'; }

// A mark starts a comment at the start of the line or right after whitespace, so "a#b" stays
// text while "a #b" is "a". This also covers whole-line comments after indentation.
std::size_t comment_start(std::u32string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (is_comment_mark(line[i]) && (i == 0 || unicode::is_space(line[i - 1]))) return i;
  }
  return std::u32string_view::npos;
}

std::size_t first_non_space(std::u32string_view text) {
  std::size_t i = 0;
  while (i < text.size() && unicode::is_space(text[i])) ++i;
  return i;
}

std::u32string_view rstrip(std::u32string_view text) {
  std::size_t end = text.size();
  while (end > 0 && unicode::is_space(text[end - 1])) --end;
  return text.substr(0, end);
}

std::u32string_view strip(std::u32string_view text) {
  return rstrip(text.substr(first_non_space(text)));
}

// "[name]" at the start of the line, up to its last ']', so "[a]b]" names "a]b" and
// "[scan] trailing text" names "scan".
std::optional<std::u32string_view> section_header(std::u32string_view text) {
  if (text.empty() || text[0] != U'[') return std::nullopt;
  std::size_t close = text.rfind(U']');
  if (close == std::u32string_view::npos || close < 2) return std::nullopt;
  return text.substr(1, close - 1);
}

std::string excerpt(std::u32string_view text) {
  if (text.size() <= EXCERPT_LEN) return unicode::to_utf8(text);
  return unicode::to_utf8(text.substr(0, EXCERPT_LEN)) + "…";
}

[[noreturn]] void fail_at(std::string_view label, int line, std::string_view problem) {
  throw std::runtime_error(line_error(label, line, problem));
}

std::vector<std::u32string> decode_lines(std::string_view text, std::string_view label) {
  std::vector<std::u32string> lines;
  int number = 0;
  for (std::string_view raw : split_lines(text)) {
    ++number;
    std::u32string& line = lines.emplace_back();
    if (!unicode::decode_utf8(raw, line)) {
      fail_at(label, number, "不是有效的 UTF-8 文本，请把文件存成 UTF-8 编码");
    }
  }
  return lines;
}

class Reader {
 public:
  explicit Reader(std::string_view label) { doc_.label = label; }

  void read_line(int number, std::u32string_view line) {
    const std::size_t cut = comment_start(line);
    const std::u32string_view text = strip(line.substr(0, cut));
    if (text.empty()) {
      // Blank lines belong to the value being read (continuations may follow them); comment
      // lines do not. Trailing blank lines are trimmed off when the document is finished.
      if (cut == std::u32string_view::npos && entry_ != nullptr) entry_->value += '\n';
      return;
    }
    const std::size_t indent = first_non_space(line);
    if (entry_ != nullptr && indent > indent_level_) {
      entry_->value += '\n';
      entry_->value += unicode::to_utf8(text);
      return;
    }
    indent_level_ = indent;
    if (auto header = section_header(text)) {
      open_section(number, unicode::to_utf8(*header));
    } else if (section_ == nullptr) {
      std::string problem = "第一个节标题（如 [scan]）之前不能有设置内容";
      if (number == 1 && line[0] == U'\uFEFF') {
        problem += "；文件开头带有字节顺序标记（BOM），请存成不带 BOM 的 UTF-8";
      }
      fail_at(doc_.label, number, problem);
    } else {
      read_key_line(number, text);
    }
  }

  Document finish() && {
    for (Section& section : doc_.sections) {
      for (Entry& entry : section.entries) {
        entry.value = std::string(unicode::rstrip(entry.value));
      }
    }
    return std::move(doc_);
  }

 private:
  void open_section(int number, std::string name) {
    // Section names, like keys, do not depend on letter case: [SCAN] is [scan].
    if (!section_names_.insert(unicode::lower(name)).second) {
      fail_at(doc_.label, number, "节 [" + name + "] 重复出现");
    }
    // Entries are reached through pointers while reading; a new section may move the vector
    // of sections, but only the newest section's entries are ever pointed at.
    section_ = &doc_.sections.emplace_back(Section{std::move(name), {}});
    entry_ = nullptr;
    keys_.clear();
  }

  void read_key_line(int number, std::u32string_view text) {
    const std::size_t delimiter = text.find_first_of(U"=:");
    if (delimiter == std::u32string_view::npos) {
      fail_at(doc_.label, number,
              "无法识别这一行（不是节标题、“键 = 值”或注释）：" + excerpt(text));
    }
    const std::u32string_view key = rstrip(text.substr(0, delimiter));
    if (key.empty()) fail_at(doc_.label, number, "“=”或“:”前面缺少键名");
    std::string lowered = unicode::lower(unicode::to_utf8(key));
    if (!keys_.insert(lowered).second) {
      fail_at(doc_.label, number,
              "节 [" + section_->name + "] 里的键“" + lowered + "”重复出现（键名不分大小写）");
    }
    entry_ = &section_->entries.emplace_back(
        Entry{std::move(lowered), unicode::to_utf8(strip(text.substr(delimiter + 1))), number});
  }

  Document doc_;
  Section* section_ = nullptr;
  Entry* entry_ = nullptr;  // the key whose value continuation lines extend
  std::size_t indent_level_ = 0;
  std::set<std::string> section_names_;
  std::set<std::string> keys_;  // of the current section
};

// One value being expanded: where its references are looked up, the text so far, and how much
// text the expansion has gone through.
struct Expansion {
  const Document& doc;
  const Section& section;
  const Entry& entry;
  std::string out;
  std::size_t read = 0;
};

[[noreturn]] void fail_expansion(const Expansion& x, std::string_view problem) {
  fail_at(x.doc.label, x.entry.line, "键“" + x.entry.key + "”的值" + std::string(problem));
}

// Counts `text` against the size bound before any of it is copied, so a value that would grow
// too large fails as soon as it passes the bound, with at most the bound held in memory. What
// is counted is the text gone through, references included: never less than the result, and
// it also grows for references to empty values, which would leave the result empty while the
// same nesting spins through billions of references.
void take(Expansion& x, std::string_view text) {
  x.read += text.size();
  if (x.read > MAX_EXPANDED_BYTES) {
    fail_expansion(x, "展开后超过 " + std::to_string(MAX_EXPANDED_BYTES / 1024) +
                          " KiB：%(…)s 引用层层相套，每套一层长度就成倍增长");
  }
}

void expand_into(Expansion& x, std::string_view rest, int depth) {
  if (depth > MAX_EXPANSION_DEPTH) {
    fail_expansion(x, "里 %(…)s 引用超过 10 层，可能是循环引用");
  }
  take(x, rest);
  constexpr std::string_view BAD_PERCENT =
      "里有单独的 %：百分号要写成 %%，引用本节的键要写成 %(键名)s";
  while (!rest.empty()) {
    const std::size_t percent = rest.find('%');
    if (percent == std::string_view::npos) {
      x.out += rest;
      return;
    }
    x.out += rest.substr(0, percent);
    rest.remove_prefix(percent);
    if (rest.size() >= 2 && rest[1] == '%') {
      x.out += '%';
      rest.remove_prefix(2);
      continue;
    }
    if (rest.size() < 2 || rest[1] != '(') fail_expansion(x, BAD_PERCENT);
    const std::size_t close = rest.find(')', 2);
    if (close == std::string_view::npos || close == 2 || close + 1 >= rest.size() ||
        rest[close + 1] != 's') {
      fail_expansion(x, BAD_PERCENT);
    }
    const std::string name = unicode::lower(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);
    const Entry* target = find_entry(x.section, name);
    if (target == nullptr) {
      fail_expansion(x, "引用了节 [" + x.section.name + "] 里没有的键“" + name + "”");
    }
    if (target->value.find('%') == std::string::npos) {
      take(x, target->value);
      x.out += target->value;
    } else {
      expand_into(x, target->value, depth + 1);
    }
  }
}

}  // namespace

std::string line_error(std::string_view label, int line, std::string_view problem) {
  std::string message(label);
  message += " 第 ";
  message += std::to_string(line);
  message += " 行有误：";
  message += problem;
  return message;
}

Document parse(std::string_view text, std::string_view label) {
  // Decoding every line first reports a wrongly encoded file as such, rather than as whatever
  // syntax error an earlier line happens to show.
  const std::vector<std::u32string> lines = decode_lines(text, label);
  Reader reader(label);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    reader.read_line(static_cast<int>(i + 1), lines[i]);
  }
  return std::move(reader).finish();
}

const Section* find_section(const Document& doc, std::string_view name) {
  const std::string folded = unicode::lower(name);
  for (const Section& section : doc.sections) {
    if (unicode::lower(section.name) == folded) return &section;
  }
  return nullptr;
}

const Entry* find_entry(const Section& section, std::string_view key) {
  for (const Entry& entry : section.entries) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::string expand(const Document& doc, const Section& section, const Entry& entry) {
  Expansion x{doc, section, entry, /*out=*/{}};
  expand_into(x, entry.value, /*depth=*/1);
  return std::move(x.out);
}

std::optional<std::string> get(const Document& doc, std::string_view section,
                               std::string_view key) {
  const Section* found_section = find_section(doc, section);
  if (found_section == nullptr) return std::nullopt;
  const Entry* entry = find_entry(*found_section, key);
  if (entry == nullptr) return std::nullopt;
  return expand(doc, *found_section, *entry);
}

}  // namespace ini
