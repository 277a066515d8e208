
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "base/ini.h"

#include "error_of.h"

namespace {

constexpr std::string_view LABEL = "设置文件 test.ini";

// Sections and raw values in one line: "[s]{k=v}{j=w}[t]".
std::string dump(const ini::Document& doc) {
  std::string out;
  for (const ini::Section& section : doc.sections) {
    out += "[" + section.name + "]";
    for (const ini::Entry& entry : section.entries) {
      out += "{" + entry.key + "=" + entry.value + "}";
    }
  }
  return out;
}

using test_support::error_of;

std::string line_prefix(int line) {
  return std::string(LABEL) + " 第 " + std::to_string(line) + " 行有误：";
}

struct ReadCase {
  std::string_view text;
  std::string_view expected;
};

TEST(IniParse, ReadsTheDialect) {
  const ReadCase cases[] = {
      {"", ""},
      {"[s]", "[s]"},
      {"[s]\nk = v\n", "[s]{k=v}"},
      {"[s]\nk: v", "[s]{k=v}"},
      // The first delimiter splits, whichever it is.
      {"[s]\na:b=c", "[s]{a=b=c}"},
      {"[s]\na=b:c", "[s]{a=b:c}"},
      {"[s]\nk = a = b", "[s]{k=a = b}"},
      // Keys are folded to lower case and trimmed; values keep their case.
      {"[s]\n  Key Name  =  VaLue  ", "[s]{key name=VaLue}"},
      {"[s]\nÄB = 1", "[s]{äb=1}"},
      {"[s]\nk =", "[s]{k=}"},
      // Comments: whole lines, and marks after whitespace only.
      {"# a\n; b\n[s]\n   # c\n\t; d\nk = v", "[s]{k=v}"},
      {"[s]\nk = v #c", "[s]{k=v}"},
      {"[s]\nk = v\t;c", "[s]{k=v}"},
      {"[s]\nk = v\u3000#c", "[s]{k=v}"},
      {"[s]\nk = a#b;c", "[s]{k=a#b;c}"},
      {"[s]\nk = a;b #c ;d", "[s]{k=a;b}"},
      {"[s]\nk = a;b ;c #d", "[s]{k=a;b}"},
      {"[s] # c\nk = v", "[s]{k=v}"},
      // Section names are kept exactly; the header runs to the last ']'.
      {"[ Scan ]\n[scan]", "[ Scan ][scan]"},  // the blanks make another name
      {"[a]b]\n[s] tail", "[a]b][s]"},
      {"[DEFAULT]\nk = 1\n[s]\nk = 2", "[DEFAULT]{k=1}[s]{k=2}"},
      {"[s]\n# only comments\n[t]", "[s][t]"},
      // Deeper indentation continues the value, blank lines inside it are kept and trailing
      // ones dropped; comment lines are skipped without breaking the value.
      {"[s]\nk = a\n  b\n\n  c\n\n\nj = d", "[s]{k=a\nb\n\nc}{j=d}"},
      {"[s]\nk = a\n# c\n  b #d", "[s]{k=a\nb}"},
      {"[s]\nk =\n  b", "[s]{k=\nb}"},
      {"[s]\nk = a\n    j = b", "[s]{k=a\nj = b}"},
      {"[s]\nk = a\n  [t]", "[s]{k=a\n[t]}"},
      {"[s]\n  k = a\n  j = b", "[s]{k=a}{j=b}"},
      {"[s]\n  k = a\nj = b\n  c", "[s]{k=a}{j=b\nc}"},
      // An indented line right after a header is not a continuation: the header ends values.
      {"[s]\nk = a\n[t]\n  j = b", "[s]{k=a}[t]{j=b}"},
      // Every kind of line end.
      {"[s]\r\nk = a\r\n  b\rj = c\r", "[s]{k=a\nb}{j=c}"},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(dump(ini::parse(c.text, LABEL)), c.expected) << c.text;
  }
}

struct InvalidCase {
  std::string_view text;
  int line;
  std::string_view says;  // a part of the message
};

TEST(IniParse, RejectsInvalidTextNamingTheLine) {
  const InvalidCase cases[] = {
      {"k = v", 1, "节标题"},
      {"\n# c\nk = v\n[s]", 3, "节标题"},
      {"\xEF\xBB\xBF[s]\nk = v", 1, "BOM"},
      {"[s]\njunk", 2, "无法识别这一行（不是节标题、“键 = 值”或注释）：junk"},
      {"[s]\n[]", 2, "无法识别"},
      {"[s]\nk #c = v", 2, "无法识别"},
      {"[s]\n= v", 2, "缺少键名"},
      {"[s]\n  : v", 2, "缺少键名"},
      {"[s]\n[t]\n[s]", 3, "节 [s] 重复出现"},
      {"[scan]\n[SCAN]", 2, "节 [SCAN] 重复出现"},
      {"[s]\nk = 1\n[t]\nk = 2\n[s]", 5, "节 [s] 重复出现"},
      {"[cats]\nPPT = 1\nppt = 2", 3, "节 [cats] 里的键“ppt”重复出现"},
      {"[s]\nk = 1\n  k = 2\nK : 3", 4, "重复"},
      {"[s]\nk = \xFF", 2, "UTF-8"},
      {"[s]\r\nk = v\r\nj = \xED\xA0\x80", 3, "UTF-8"},  // an encoded surrogate
      {"[s]\nk = \xC0\xAF", 2, "UTF-8"},                 // an overlong '/'
      // A wrongly encoded file is reported as such, even after an earlier syntax error.
      {"junk\n[s]\nk = \xFF", 3, "UTF-8"},
  };
  for (const InvalidCase& c : cases) {
    const std::string message = error_of([&] { ini::parse(c.text, LABEL); });
    EXPECT_TRUE(message.starts_with(line_prefix(c.line))) << c.text << "\n" << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.text << "\n" << message;
  }
}

struct ExpandCase {
  std::string_view section_text;  // the lines after "[s]\n"
  std::string_view key;
  std::string_view expected;
};

TEST(IniExpand, ExpandsPercentSignsAndReferences) {
  const ExpandCase cases[] = {
      {"k = 50%% off", "k", "50% off"},
      {"k = %%(a)s", "k", "%(a)s"},
      {"a = D:\nk = %(a)s\\资料", "k", "D:\\资料"},
      {"a = x\nk = %(A)s%(a)s", "k", "xx"},
      {"k = %(a)s\na = later", "k", "later"},
      {"k = %(a)s\na = %(b)s!\nb = 100%%", "k", "100%!"},
      {"a = x\n  y\nk = [%(a)s]", "k", "[x\ny]"},
      // Ten levels of references are allowed.
      {"k = %(a2)s\na2 = %(a3)s\na3 = %(a4)s\na4 = %(a5)s\na5 = %(a6)s\na6 = %(a7)s\n"
       "a7 = %(a8)s\na8 = %(a9)s\na9 = %(a10)s\na10 = %%",
       "k", "%"},
  };
  for (const ExpandCase& c : cases) {
    const std::string text = "[s]\n" + std::string(c.section_text);
    const ini::Document doc = ini::parse(text, LABEL);
    EXPECT_EQ(ini::get(doc, "s", c.key), std::string(c.expected)) << text;
  }
}

TEST(IniExpand, RejectsBadReferencesNamingTheKeyLine) {
  const InvalidCase cases[] = {
      {"k = 50%", 2, "单独的 %"},
      {"j = 1\nk = 50% off", 3, "单独的 %"},
      {"k = %d", 2, "单独的 %"},
      {"k = %(a)", 2, "单独的 %"},
      {"k = %(a)d\na = 1", 2, "单独的 %"},
      {"k = %()s", 2, "单独的 %"},
      {"k = %(missing)s", 2, "节 [s] 里没有的键“missing”"},
      {"k = %(a)s\na = %", 2, "单独的 %"},
      {"k = %(k)s", 2, "超过 10 层"},
      {"k = %(a2)s\na2 = %(a3)s\na3 = %(a4)s\na4 = %(a5)s\na5 = %(a6)s\na6 = %(a7)s\n"
       "a7 = %(a8)s\na8 = %(a9)s\na9 = %(a10)s\na10 = %(a11)s\na11 = %%",
       2, "超过 10 层"},
  };
  for (const InvalidCase& c : cases) {
    const std::string text = "[s]\n" + std::string(c.text);
    const ini::Document doc = ini::parse(text, LABEL);
    const std::string message = error_of([&] { ini::get(doc, "s", "k"); });
    EXPECT_TRUE(message.starts_with(line_prefix(c.line))) << text << "\n" << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << text << "\n" << message;
  }
}

// "[s]", a comment, then on line 3 `k` with `references` copies of "%(a1)s"; each level below
// it the same, down to `levels` deep, where the last one holds `innermost`.
std::string nested_section(int levels, int references, std::string_view innermost) {
  std::string text = "[s]\n# 注释\n";
  for (int level = 0; level < levels; ++level) {
    text += level == 0 ? "k = " : "a" + std::to_string(level) + " = ";
    for (int i = 0; i < references; ++i) text += "%(a" + std::to_string(level + 1) + ")s";
    text += '\n';
  }
  return text + "a" + std::to_string(levels) + " = " + std::string(innermost) + "\n";
}

TEST(IniExpand, BoundsTheExpandedSize) {
  const std::string at_bound(64 * 1024, 'x');
  std::string empty_references;
  for (int i = 0; i < 10000; ++i) empty_references += "%(a1)s";
  struct SizeCase {
    std::string text;
    std::optional<std::size_t> expanded_size;  // nothing: the expansion fails
  };
  const SizeCase cases[] = {
      {"[s]\n# 注释\nk = " + at_bound, at_bound.size()},
      {"[s]\n# 注释\nk = " + at_bound + "x", std::nullopt},
      // 16^2 copies of 200 bytes are 51200 bytes; one more level passes the bound at once.
      {nested_section(2, 16, std::string(200, 'x')), 51200},
      {nested_section(3, 16, std::string(200, 'x')), std::nullopt},
      // The file that grew to gigabytes: 16^9 copies, well within the depth limit.
      {nested_section(9, 16, "D:\\"), std::nullopt},
      // References to nothing add nothing, yet the same nesting must not spin through 16^9 of
      // them: their own text counts.
      {nested_section(9, 16, ""), std::nullopt},
      {"[s]\n# 注释\nk = " + empty_references + "\na1 =", 0},
  };
  for (const SizeCase& c : cases) {
    const ini::Document doc = ini::parse(c.text, LABEL);
    if (c.expanded_size) {
      EXPECT_EQ(ini::get(doc, "s", "k").value_or("-").size(), *c.expanded_size) << c.text.size();
      continue;
    }
    const std::string message = error_of([&] { ini::get(doc, "s", "k"); });
    EXPECT_EQ(message, line_prefix(3) + "键“k”的值展开后超过 64 KiB：%(…)s 引用层层相套，"
                                        "每套一层长度就成倍增长")
        << c.text.size();
  }
}

TEST(IniGet, MissingSectionOrKeyGivesNothing) {
  const ini::Document doc = ini::parse("[s]\nk = 50%\n[Scan]\nquick = 1", LABEL);
  EXPECT_EQ(ini::get(doc, "t", "k"), std::nullopt);
  EXPECT_EQ(ini::get(doc, "s", "j"), std::nullopt);
  // Section names ignore letter case, as keys do.
  EXPECT_EQ(ini::get(doc, "scan", "quick"), "1");
  EXPECT_EQ(ini::get(doc, "SCAN", "quick"), "1");
  EXPECT_EQ(ini::get(doc, "Scan", "QUICK"), std::nullopt) << "keys are looked up as stored";
}

}  // namespace
