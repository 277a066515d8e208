
/*
 * Checks how settings are written as text, parsed back and loaded from disk. Make builds expected
 * records from the defaults, and dump flattens a record to text so that a failed comparison shows
 * a readable difference. The tests move from the exact layout of settings_text, through
 * parse_settings on hand-written, invalid and differently encoded input, to round trips through
 * both. The last part runs load_set_from on real files in a temporary folder, where a settings
 * file takes precedence over an older JSON file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "base/unicode.h"
#include "cli/settings.h"

#include "error_of.h"
#include "temp_dir.h"

namespace {

using cli::Settings;

// Every field on its own line, values in angle brackets so that blanks show.
std::string dump(const Settings& cfg) {
  // The warnings of a record are left out, so a comparison through dump says nothing about them. A
  // new field has to be added here as well, or the tables below will not notice when it is wrong.
  std::string out = "roots:";
  for (const std::string& root : cfg.roots) out += " <" + root + ">";
  out += std::string("\nquick: ") + (cfg.quick ? "1" : "0");
  out += "\ninbox: <" + cfg.inbox + ">";
  out += std::string("\nopen_links: ") + (cfg.open_links ? "1" : "0");
  out += "\ncats:";
  for (const auto& [name, keywords] : cfg.cats) out += " <" + name + "=" + keywords + ">";
  out += "\nserver: <" + cfg.server + ">\ntoken: <" + cfg.token + ">";
  return out;
}

// A record with only the named fields changed from the defaults, for tables of cases.
struct Make {
  Settings cfg;
  Make& roots(std::vector<std::string> value) {
    cfg.roots = std::move(value);
    return *this;
  }
  Make& quick() {
    cfg.quick = true;
    return *this;
  }
  Make& inbox(std::string value) {
    cfg.inbox = std::move(value);
    return *this;
  }
  Make& no_open_links() {
    cfg.open_links = false;
    return *this;
  }
  Make& cats(std::vector<std::pair<std::string, std::string>> value) {
    cfg.cats = std::move(value);
    return *this;
  }
  Make& server(std::string value) {
    cfg.server = std::move(value);
    return *this;
  }
  Make& token(std::string value) {
    cfg.token = std::move(value);
    return *this;
  }
  // The setters return a reference into a temporary Make, which ends with the full expression, so
  // the record is handed out as a copy. The conversion is implicit to let a chain of setters stand
  // directly where a table expects Settings.
  operator Settings() const { return cfg; }
};

using test_support::error_of;

// ---- the written layout ----

TEST(SettingsText, WritesTheLayoutOfAFullRecord) {
  const Settings cfg = Make()
                           .roots({"C:\\", "D:\\资料"})
                           .quick()
                           .inbox("共享清单")
                           .no_open_links()
                           .cats({{"教务", "课表|成绩"}, {"科研", "课题,结题"}})
                           .server("http://example.cn/so")
                           .token("abc123");
  // The raw string starts right after the parenthesis and ends with a line break, so the expected
  // text has no blank first line and does end in a newline. Backslashes and quotes stand for
  // themselves. The explanatory lines are compared too: rewording one in settings_text means
  // changing it here.
  const std::string_view expected = R"([base]
# 青鸾书匣 设置文件。想改设置可双击运行向导，或执行：青鸾书匣.exe --setup

[scan]
# 要扫描的盘符或目录，逗号分隔；留空 = 自动扫描所有硬盘
roots = C:\, D:\资料
# 1 = 快速模式（跳过正文抽取，只记文件名，速度最快）
quick = 1

[share]
# 联机目录：把其他电脑生成的 manifest-*.jsonl 拷进这个文件夹，
# 下次生成离线页时自动合并 —— 不联网也能"多机联查"
inbox = 共享清单
# 1 = 查询页上点文件名，直接用本机程序打开（为当前用户登记 qingluan: 链接，
#     只打开本机清单里的文档）；0 = 不登记，点文件名由浏览器处理
open_links = 0

[cats]
# 自定义分类：分类名 = 关键词1|关键词2（向导里增删更方便）
教务 = 课表|成绩
科研 = 课题,结题

[cloud]
# 与网络版同步的服务器（可选，不影响单机离线使用）
server = http://example.cn/so
token = abc123
)";
  EXPECT_EQ(cli::settings_text(cfg, "\n"), expected);
}

TEST(SettingsText, WritesTheLayoutOfAnEmptyRecordWithWindowsLineEnds) {
  Settings cfg;
  cfg.inbox.clear();  // an empty inbox is written as the default folder
  const std::string_view expected =
      "[base]\r\n"
      "# 青鸾书匣 设置文件。想改设置可双击运行向导，或执行：青鸾书匣.exe --setup\r\n"
      "\r\n"
      "[scan]\r\n"
      "# 要扫描的盘符或目录，逗号分隔；留空 = 自动扫描所有硬盘\r\n"
      "roots = \r\n"
      "# 1 = 快速模式（跳过正文抽取，只记文件名，速度最快）\r\n"
      "quick = 0\r\n"
      "\r\n"
      "[share]\r\n"
      "# 联机目录：把其他电脑生成的 manifest-*.jsonl 拷进这个文件夹，\r\n"
      "# 下次生成离线页时自动合并 —— 不联网也能\"多机联查\"\r\n"
      "inbox = manifests\r\n"
      "# 1 = 查询页上点文件名，直接用本机程序打开（为当前用户登记 qingluan: 链接，\r\n"
      "#     只打开本机清单里的文档）；0 = 不登记，点文件名由浏览器处理\r\n"
      "open_links = 1\r\n"
      "\r\n"
      "[cats]\r\n"
      "# 自定义分类：分类名 = 关键词1|关键词2（向导里增删更方便）\r\n"
      "# 无自定义分类，此节留空即可\r\n"
      "\r\n"
      "[cloud]\r\n"
      "# 与网络版同步的服务器（可选，不影响单机离线使用）\r\n"
      "server = \r\n"
      "token = \r\n";
  EXPECT_EQ(cli::settings_text(cfg, "\r\n"), expected);
  // Equal to the defaults although cfg had an empty inbox, because the folder name written in its
  // place is the default one.
  EXPECT_EQ(dump(cli::parse_settings(expected)), dump(Settings{}));
}

// ---- reading ----

struct LoadCase {
  // A view that does not own its text, which suits the string literals of the tables. BytesCase
  // further down holds a std::string because some of its inputs are put together at run time.
  std::string_view text;
  Settings expected;
};

TEST(ParseSettings, ReadsWhatNotepadSavesAsUnicodeAndAnyLetterCase) {
  const std::string text = "[SCAN]\r\nRoots = D:\\公文\r\n[Cloud]\r\nserver = http://x/so\r\n";
  const std::u16string wide = u"[SCAN]\r\nRoots = D:\\公文\r\n[Cloud]\r\nserver = http://x/so\r\n";
  std::string little = "\xFF\xFE", big = "\xFE\xFF";
  // Writes each UTF-16 unit in both byte orders behind the matching mark. For example 公 is U+516C,
  // which goes into little as 6C 51 and into big as 51 6C.
  for (const char16_t unit : wide) {
    little += static_cast<char>(unit & 0xFF);
    little += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit & 0xFF);
  }
  for (const std::string& bytes : {text, little, big}) {
    const cli::Settings cfg = cli::parse_settings(bytes);
    EXPECT_EQ(cfg.roots, std::vector<std::string>{"D:\\公文"});
    EXPECT_EQ(cfg.server, "http://x/so");
    EXPECT_TRUE(cfg.warnings.empty());
  }
}

// An unknown key is named with its line. An unknown section gets one warning for everything below
// it, so its server line adds no third. Under [cats] a freely chosen name is accepted. The count
// is asserted first because the entries are then read by index.
TEST(ParseSettings, PartsThatNothingReadsAreNamed) {
  const cli::Settings cfg =
      cli::parse_settings("[scan]\nroot = D:\\\nquick = 1\n[clouds]\nserver = x\n[cats]\n任意 = 词\n");
  ASSERT_EQ(cfg.warnings.size(), 2u);
  EXPECT_NE(cfg.warnings[0].find("第 2 行"), std::string::npos) << cfg.warnings[0];
  EXPECT_NE(cfg.warnings[0].find("“root”"), std::string::npos) << cfg.warnings[0];
  EXPECT_EQ(cfg.warnings[1], "没有节 [clouds]，它下面的设置都没有用上");
  EXPECT_TRUE(cfg.roots.empty());
}

TEST(ParseSettings, ReadsHandWrittenFiles) {
  // Only the integer value 1 turns quick on: 01 and 0_0_1 are 1, while 1_0 is 10 and leaves it off
  // like 2 or -1. An inbox without a value keeps the default. The first delimiter ends a key, so
  // 标签:甲=乙 has the value 甲=乙. A reference may name a key defined further down, in any letter case.
  // An indented line continues the value above and keeps the line break, while %% stands for one
  // percent sign.
  const LoadCase cases[] = {
      {"", {}},
      {"[scan]\nroots = C:\\ ，C:\\资料 ，  , ,  ", Make().roots({"C:\\", "C:\\资料"})},
      {"[scan]\nroots =", {}},
      {"[scan]\nroots = %(base)s\\a, %(BASE)s\\b\nbase = D:", Make().roots({"D:\\a", "D:\\b"})},
      {"[scan]\nquick = 1 #c", Make().quick()},
      {"[scan]\nquick = 2", {}},
      {"[scan]\nquick = 0", {}},
      {"[scan]\nroots = C:", Make().roots({"C:"})},
      {"[scan]\nquick = +1", Make().quick()},
      {"[scan]\nquick = 01", Make().quick()},
      {"[scan]\nquick = 0_0_1", Make().quick()},
      {"[scan]\nquick = \u0661", Make().quick()},  // ARABIC-INDIC DIGIT ONE
      {"[scan]\nquick = \uFF11", Make().quick()},  // FULLWIDTH DIGIT ONE
      {"[scan]\nquick = 1_0", {}},
      {"[scan]\nquick = -1", {}},
      {"[scan]\nquick = -0", {}},
      {"[scan]\nquick = 100000000000000000000000000001", {}},
      {"[share]\ninbox =", {}},
      {"[share]\ninbox = # 注释", {}},
      {"[share]\ninbox = \\\\server\\共享 ", Make().inbox("\\\\server\\共享")},
      {"[share]\nopen_links = 0", Make().no_open_links()},
      {"[SHARE]\nOpen_Links = 1", {}},
      {"[cats]\nPPT课件 = 幻灯片|演示\n会议 = 纪要,通知 # 常用",
       Make().cats({{"ppt课件", "幻灯片|演示"}, {"会议", "纪要,通知"}})},
      {"[cats]\n# 自定义分类：分类名 = 关键词1|关键词2\n# 无自定义分类，此节留空即可", {}},
      {"[cats]\n标签:甲=乙", Make().cats({{"标签", "甲=乙"}})},
      {"[cats]\n折扣 = 9折|10%%\n甲 = a|\n  b",
       Make().cats({{"折扣", "9折|10%"}, {"甲", "a|\nb"}})},
      {"[cloud]\nserver =  http://x/so/ \ntoken = k", Make().server("http://x/so/").token("k")},
      // Section names ignore letter case, as keys do; what is never read is never checked.
      {"[Scan]\nquick = 1\nroots = C:", Make().quick().roots({"C:"})},
      {"[base]\nnote = 100%\n[scan]\nextra = 5%\nquick = 1\n[more]\nk = %", Make().quick()},
  };
  for (const LoadCase& c : cases) {
    EXPECT_EQ(dump(cli::parse_settings(c.text)), dump(c.expected)) << c.text;
  }
}

struct InvalidCase {
  std::string_view text;
  int line;
  std::string_view says;
};

TEST(ParseSettings, RejectsInvalidFilesNamingTheLine) {
  const InvalidCase cases[] = {
      {"[scan]\nquick = 1#c", 2, "quick 的值“1#c”不是整数"},
      {"[scan]\nquick =", 2, "不是整数"},
      {"[scan]\nroots = C:\nquick = 1_", 3, "不是整数"},
      {"[scan]\nquick = _1", 2, "不是整数"},
      {"[scan]\nquick = 1__0", 2, "不是整数"},
      {"[scan]\nquick = + 1", 2, "不是整数"},
      {"[scan]\nquick = 0x1", 2, "不是整数"},
      {"[scan]\nquick = 1.0", 2, "不是整数"},
      {"[scan]\nquick = yes", 2, "不是整数"},
      {"[scan]\nquick = 1\n  2", 2, "不是整数"},
      {"[share]\ninbox = x\nopen_links = 是", 3, "open_links 的值“是”不是整数"},
      {"[cats]\nPPT课件 = a\nppt课件 = b", 3, "重复"},
      {"[cats]\n折扣 = 10%", 2, "%"},
      {"[scan]\nroots = %(nope)s", 2, "nope"},
      // One byte-order mark is Notepad's; a second one is text before the first section.
      {"\xEF\xBB\xBF\xEF\xBB\xBF[base]\n", 1, "BOM"},
      // Neither UTF-8 nor GBK: 0x80 is no GBK byte, and 0xFF never is.
      {"[cats]\n\xBD\xCC\xCE\xF1 = \x80", 2, "不是有效的 UTF-8 文本"},
      {"[cats]\r\n\xBD\xCC\xCE\xF1 = a\r\n\xFF", 2, "不是有效的 UTF-8 文本"},
      // After a mark the file is UTF-8, so GBK text there is not read as GBK.
      {"\xEF\xBB\xBF[cats]\n\xBD\xCC\xCE\xF1 = a", 2, "不是有效的 UTF-8 文本"},
      {"roots = C:\n[scan]", 1, "节标题"},
      {"[scan]\n[scan]", 2, "重复"},
  };
  for (const InvalidCase& c : cases) {
    const std::string message = error_of([&] { cli::parse_settings(c.text); });
    const std::string prefix = "设置文件 set.ini 第 " + std::to_string(c.line) + " 行有误：";
    // The prefix pins the file name and the exact line, while the rest of the message only has to
    // contain the given words.
    EXPECT_TRUE(message.starts_with(prefix)) << c.text << "\n" << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.text << "\n" << message;
  }
}

std::string from_hex(std::string_view hex) {
  std::string out;
  // Comparing i + 1 with the size ignores an odd last digit and, the type being unsigned, avoids a
  // size() - 1 that would wrap around on empty input. The digits 5b become the byte 0x5B, an
  // opening bracket.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// "[scan]\r\nroots = D:\資料, E:\教学\r\n[cats]\r\n學科 = 課表|成绩\r\n" as Notepad saves it
// as "ANSI" on Chinese Windows. The second bytes of 資 (D9 59) and 學 (8C 57) are the ASCII
// letters Y and W, so the file must be decoded before keys are folded to lower case.
const std::string GBK_FILE = from_hex(
    "5b7363616e5d0d0a726f6f7473203d20443a5cd959c1cf2c20453a5cbdccd1a70d0a5b636174735d0d0a8c57bf"
    "c6203d20d56eb1ed7cb3c9bca80d0a");
const Settings GBK_SETTINGS =
    Make().roots({"D:\\資料", "E:\\教学"}).cats({{"學科", "課表|成绩"}});

// Also valid GBK, where it reads "[cats]\n鏁欏姟 = 璇捐〃\n".
constexpr std::string_view UTF8_ALSO_GBK = "[cats]\n教务 = 课表\n";

TEST(ParseSettings, ReadsWhatNotepadSaves) {
  // Confirms the premise of the last case: these bytes really do decode as GBK, into other
  // characters. Only then does reading them as 教务 and 课表 show that UTF-8 is preferred when both
  // fit.
  ASSERT_EQ(unicode::to_utf8(unicode::decode_gbk(UTF8_ALSO_GBK)),
            "[cats]\n鏁欏姟 = 璇捐〃\n");
  struct BytesCase {
    std::string bytes;
    Settings expected;
  };
  const BytesCase cases[] = {
      {"\xEF\xBB\xBF[scan]\r\nquick = 1\r\n", Make().quick()},
      {"\xEF\xBB\xBF" + cli::settings_text(GBK_SETTINGS, "\r\n"), GBK_SETTINGS},
      {"\xEF\xBB\xBF", {}},
      {GBK_FILE, GBK_SETTINGS},
      {std::string(UTF8_ALSO_GBK), Make().cats({{"教务", "课表"}})},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(dump(cli::parse_settings(c.bytes)), dump(c.expected)) << c.bytes;
  }
}

// Sixteen references a level, nine levels deep: under a kilobyte of file, and 16^9 copies of
// the innermost value once expanded.
std::string nested_references(std::string_view innermost) {
  std::string text = "[scan]\n";
  for (int level = 0; level < 9; ++level) {
    text += level == 0 ? "roots = " : "l" + std::to_string(level) + " = ";
    for (int i = 0; i < 16; ++i) text += "%(l" + std::to_string(level + 1) + ")s";
    text += '\n';
  }
  return text + "l9 = " + std::string(innermost) + "\n";
}

TEST(ParseSettings, NestedReferencesFailOnTheirSize) {
  for (std::string_view innermost : {"D:\\", ""}) {
    const std::string text = nested_references(innermost);
    ASSERT_LT(text.size(), 1000u);
    const std::string message = error_of([&] { cli::parse_settings(text); });
    EXPECT_EQ(message, "设置文件 set.ini 第 2 行有误：键“roots”的值展开后超过 64 KiB："
                       "%(…)s 引用层层相套，每套一层长度就成倍增长")
        << innermost;
  }
}

// ---- writing what the reader accepts ----

struct RoundTripCase {
  Settings written;
  Settings read_back;
};

TEST(SettingsText, EveryWrittenFileLoadsBack) {
  // Where the two records differ, the format cannot hold the written one as it is. Characters that
  // would end a key or open a comment or a header are replaced by their full-width forms, as in
  // a=b to a＝b. A lone percent sign is rejected by the reader and %% reads as one, so the writer
  // has to double it: 50% goes out as 50%% and comes back as 50%.
  const RoundTripCase cases[] = {
      // Percent signs come back exactly.
      {Make()
           .cats({{"折扣", "9折|10%"}, {"格式", "%(x)s|%d|%%"}})
           .server("http://a/%7E")
           .token("50%"),
       Make()
           .cats({{"折扣", "9折|10%"}, {"格式", "%(x)s|%d|%%"}})
           .server("http://a/%7E")
           .token("50%")},
      // Delimiters in names, and marks that would open a comment or a section header.
      {Make().cats(
           {{"a=b", "1"}, {"时间:地点", "2"}, {"[x]", "3"}, {"#编号", "4"}, {";分号", "5"}}),
       Make().cats(
           {{"a＝b", "1"}, {"时间：地点", "2"}, {"［x]", "3"}, {"＃编号", "4"}, {"；分号", "5"}})},
      // Whitespace before '#' or ';' would start an inline comment.
      {Make().cats({{"a #b", "甲 #乙 \u3000;丙"}, {"c\t;d", "#开头"}, {"e", ";x"}}).token("#t"),
       Make().cats({{"a#b", "甲#乙;丙"}, {"c;d", "＃开头"}, {"e", "；x"}}).token("＃t")},
      // Line breaks of every kind become spaces; surrounding ones are trimmed on reading.
      {Make()
           .inbox("收\n件")
           .cats({{"多\r\n行", "a\nb"}, {"分\x1c隔", "c\u2028d"}})
           .server("http://x\r")
           .token("t\fu"),
       Make()
           .inbox("收 件")
           .cats({{"多  行", "a b"}, {"分 隔", "c d"}})
           .server("http://x")
           .token("t u")},
      // Bytes that are not UTF-8.
      {Make()
           .roots({"D:\\\xFF"})
           .cats({{"\xFF名",
                   "a\xC0"
                   "b"}})
           .token("t\xFE"),
       Make().roots({"D:\\\uFFFD"}).cats({{"\uFFFD名", "a\uFFFDb"}}).token("t\uFFFD")},
      // Names that meet once lower-cased: one entry at the first place, the later keywords.
      {Make().cats({{"PPT课件", "a"}, {"教务", "b"}, {"ppt课件", "c"}, {"Ppt课件", "d"}}),
       Make().cats({{"ppt课件", "d"}, {"教务", "b"}})},
      {Make().cats({{"A:B", "1"}, {"a：b", "2"}}), Make().cats({{"a：b", "2"}})},
      // Empty values stay empty; blank names cannot be keys and are dropped.
      {Make().cats({{"空", ""}, {"", "x"}, {" \t", "y"}, {"有", " z "}}),
       Make().cats({{"空", ""}, {"有", "z"}})},
      // Leading whitespace would turn a key line into a continuation of the line above.
      {Make().cats({{"前", "v"}, {"  缩进", "w"}}), Make().cats({{"前", "v"}, {"缩进", "w"}})},
      // Roots are split at every comma on reading, full-width ones included.
      {Make().roots({"C:\\", "D:\\资料，旧", " ", "#E:\\", "F:\\ #x", "G:\\%"}),
       Make().roots({"C:\\", "D:\\资料", "旧", "＃E:\\", "F:\\#x", "G:\\%"})},
      {Make().inbox("  "), {}},
      {Make().inbox("100%收件"), Make().inbox("100%收件")},
      {Make().quick().cats({{"ABC", "X"}}), Make().quick().cats({{"abc", "X"}})},
  };
  for (const RoundTripCase& c : cases) {
    for (std::string_view line_end : {"\n", "\r\n"}) {
      const std::string text = cli::settings_text(c.written, line_end);
      Settings loaded;
      ASSERT_NO_THROW(loaded = cli::parse_settings(text)) << text;
      EXPECT_EQ(dump(loaded), dump(c.read_back)) << text;
    }
    // What came back is written and read again without any further change.
    const std::string again = cli::settings_text(c.read_back, "\n");
    // The changes must settle after one pass: a name already made full-width or lower-case may not
    // change again, or a file would drift each time it is saved.
    EXPECT_EQ(dump(cli::parse_settings(again)), dump(c.read_back)) << again;
  }
}

// ---- files on disk ----

namespace fs = std::filesystem;

std::string utf8_path(const fs::path& path) {
  // In C++20 u8string() returns a std::u8string, which does not convert to std::string, so its
  // bytes are copied over. On Windows path.string() would give the system code page instead of
  // UTF-8.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder per test below the system's temporary folder, removed afterwards.
class SettingsFileTest : public ::testing::Test {
 protected:

  void put(const char* name, std::string_view bytes) const {
    // Binary mode keeps line ends as given; in text mode Windows would turn \n into \r\n. The
    // temporary stream closes at the end of the statement, so a following load() sees the complete
    // file, and a second put() with the same name replaces the content.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  Settings load() const {
    return cli::load_set_from(utf8_path(dir_ / cli::SET_NAME), utf8_path(dir_ / cli::CONF_NAME));
  }

  test_support::TempDir temp_{"ql_settings_"};
  // Has to stay below temp_: members are initialised in the order of their declaration, and this
  // one reads temp_.
  fs::path dir_ = temp_.path();
};

TEST_F(SettingsFileTest, WithoutAnyFileGivesDefaults) { EXPECT_EQ(dump(load()), dump(Settings{})); }

TEST_F(SettingsFileTest, OlderJsonFileGivesServerAndTokenUnchanged) {
  struct JsonCase {
    std::string_view json;
    std::string_view server;
    std::string_view token;
  };
  // Only server and token are taken from the JSON, with their blanks kept, whereas the settings
  // format trims them. A member of the wrong type is passed over alone: with server 5 the token is
  // still read. Text that does not parse, trailing data, a byte-order mark or invalid UTF-8 give
  // the defaults without an error.
  const JsonCase cases[] = {
      {R"({"server": " http://a/so/ ", "token": " k "})", " http://a/so/ ", " k "},
      {R"({"server": "http://a", "roots": ["D:\\"], "quick": 1})", "http://a", ""},
      {R"({"token": "\u4e2d"})", "", "中"},
      {R"({"server": 5, "token": "t"})", "", "t"},
      {R"([{"server": "a"}])", "", ""},
      {R"("server")", "", ""},
      {R"({"server": "a")", "", ""},
      {R"({"server": "a"} {})", "", ""},
      {"not json", "", ""},
      {"", "", ""},
      {"{\"server\": \"\xFF\"}", "", ""},
      {"\xEF\xBB\xBF{\"server\": \"a\"}", "", ""},
  };
  for (const JsonCase& c : cases) {
    put(cli::CONF_NAME, c.json);
    const Settings expected = Make().server(std::string(c.server)).token(std::string(c.token));
    EXPECT_EQ(dump(load()), dump(expected)) << c.json;
  }
}

// The files are not merged: the settings file names neither server nor token, and the values from
// the JSON file still do not appear.
TEST_F(SettingsFileTest, SettingsFileWinsOverTheJsonFile) {
  put(cli::CONF_NAME, R"({"server": "http://json", "token": "j"})");
  put(cli::SET_NAME, "[scan]\r\nquick = 1\r\n");
  EXPECT_EQ(dump(load()), dump(Make().quick()));
}

TEST_F(SettingsFileTest, SettingsFileThatCannotBeOpenedGivesDefaults) {
  put(cli::CONF_NAME, R"({"server": "http://json", "token": "j"})");
  // A folder under the settings file's name exists but cannot be read as a file. The JSON file
  // beside it is not used as a substitute.
  fs::create_directories(dir_ / cli::SET_NAME);
  EXPECT_EQ(dump(load()), dump(Settings{}));
}

TEST_F(SettingsFileTest, InvalidSettingsFileFailsWithItsName) {
  put(cli::SET_NAME, "[scan]\nquick = 1\nquick = 0\n");
  const std::string message = error_of([&] { load(); });
  EXPECT_TRUE(message.starts_with("设置文件 set.ini 第 3 行有误：")) << message;
}

TEST_F(SettingsFileTest, NotepadEncodingsLoadFromDisk) {
  put(cli::SET_NAME, "\xEF\xBB\xBF[scan]\r\nquick = 1\r\n");
  EXPECT_EQ(dump(load()), dump(Make().quick()));
  put(cli::SET_NAME, GBK_FILE);
  EXPECT_EQ(dump(load()), dump(GBK_SETTINGS));
  put(cli::SET_NAME, "[scan]\nroots = \x80");
  EXPECT_TRUE(error_of([&] { load(); }).starts_with("设置文件 set.ini 第 2 行有误：不是有效的"));
}

TEST_F(SettingsFileTest, WrittenTextLoadsBackFromDisk) {
  // These values need no replacement or trimming on writing, so the loaded record can be compared
  // with cfg itself.
  const Settings cfg =
      Make().roots({"C:\\"}).cats({{"科研", "课题"}}).server("http://s").token("t");
  put(cli::SET_NAME, cli::settings_text(cfg, "\r\n"));
  EXPECT_EQ(dump(load()), dump(cfg));
}

}  // namespace
