// A reader for the INI dialect of set.ini: sections in brackets, "key = value" or "key: value",
// '#' and ';' comments (whole lines, or after whitespace inside a line), indented continuation
// lines, keys folded to lower case, and "%%" / "%(key)s" expansion when a value is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

struct Entry {
  std::string key;    // lower-cased
  std::string value;  // as written: continuation lines joined by "\n", '%' not yet expanded
  int line = 0;       // the line of the key
};

struct Section {
  std::string name;            // exactly as written between the brackets
  std::vector<Entry> entries;  // in file order
};

struct Document {
  std::string label;  // how messages name the text, e.g. "设置文件 set.ini"
  std::vector<Section> sections;
};

// Reads the whole text (UTF-8; lines end in LF, CR LF or CR). Throws std::runtime_error
// naming the first offending line when the text is not valid UTF-8 or breaks the dialect.
Document parse(std::string_view text, std::string_view label);

// Section names are compared without regard to letter case, as keys are.
const Section* find_section(const Document& doc, std::string_view name);
const Entry* find_entry(const Section& section, std::string_view key);

// The entry's value with "%%" and "%(key)s" expanded from the same section. Throws
// std::runtime_error naming the entry's line for a stray '%', a missing key, a reference
// chain deeper than ten, or an expansion that goes through more than 64 KiB of text.
std::string expand(const Document& doc, const Section& section, const Entry& entry);

// The expanded value of `key` in `section`; nothing when either is absent.
std::optional<std::string> get(const Document& doc, std::string_view section, std::string_view key);

// "{label} 第 {line} 行有误：{problem}" — the one shape of every message about a line.
std::string line_error(std::string_view label, int line, std::string_view problem);

}  // namespace ini
