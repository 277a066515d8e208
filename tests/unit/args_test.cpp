
/*
 * Runs lists of arguments through cli::parse_args and turns each outcome into one short string, so
 * that a whole table of command lines can be held against plain text. Because that string hides
 * what an error says, a separate test looks into the messages. The usage and help texts are
 * checked for order, wording and column alignment, with widths taken from unicode::display_width,
 * since bytes and columns differ for Chinese text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/unicode.h"
#include "cli/args.h"

namespace {

using cli::parse_args;

struct ParseCase {
  std::vector<std::string> args;
  std::string expect;  // a compact rendering of the parsed options, or "error"
};

// An error hides whatever options were parsed before it. Otherwise the flags come out in the fixed
// order below, not the order typed: "--test --upload" gives " upload test". Server and token show
// when they are set, even if empty, so "--set-token=" gives " token=" and not "".
std::string render(const cli::ParseOutcome& r) {
  if (!r.error.empty()) return "error";
  const cli::Options& o = r.options;
  std::string s;
  for (const auto& d : o.drives) s += "[" + d + "]";
  if (o.setup) s += " setup";
  if (o.quick) s += " quick";
  if (o.no_html) s += " no_html";
  if (o.html_only) s += " html_only";
  if (o.set_server) s += " server=" + *o.set_server;
  if (o.set_token) s += " token=" + *o.set_token;
  if (o.upload) s += " upload";
  if (o.test) s += " test";
  if (o.list_drives) s += " list_drives";
  if (o.help) s += " help";
  return s;
}

// An unfinished name counts when one option alone fits it: "--up" is --upload, while "--s" fits
// several and is an error. The slash form is milder, because "/s" may be a path and stays a
// folder. After "--" each argument is taken literally.
TEST(ParseArgs, Table) {
  const ParseCase cases[] = {
      {{}, ""},
      {{"C:", "D:"}, "[C:][D:]"},
      {{"--quick", "C:", "D:"}, "[C:][D:] quick"},
      {{"C:", "D:", "--quick"}, "[C:][D:] quick"},
      {{"C:", "--quick", "D:"}, "[C:][D:] quick"},  // drives and options in any order
      {{"/quick", "D:"}, "[D:] quick"},             // the Windows form of an option
      {{"/up", "/set-token=k"}, " token=k upload"},
      {{"/set-token", "/quick"}, "error"},          // an option is no value
      {{"/tmp", "/公文", "//x"}, "[/tmp][/公文][//x]"},  // folders that name no option
      {{"/s"}, "[/s]"},                              // ambiguous: left a folder
      {{"--", "/quick"}, "[/quick]"},
      {{"--up"}, " upload"},
      {{"--html"}, " html_only"},
      {{"--no"}, " no_html"},
      {{"--set"}, "error"},    // --setup, --set-server, --set-token
      {{"--s"}, "error"},
      {{"--setup"}, " setup"},  // exact name wins over longer ones
      {{"--set-s", "http://x/so/"}, " server=http://x/so/"},
      {{"--set-server=http://a=b"}, " server=http://a=b"},
      {{"--set-token=-abc"}, " token=-abc"},
      {{"--set-token", "-abc"}, "error"},  // a value beginning with "-" only after "="
      {{"--set-token"}, "error"},
      {{"--set-token="}, " token="},
      {{"--quick=1"}, "error"},
      {{"--foo"}, "error"},
      {{"-x"}, "error"},
      {{"-h"}, " help"},
      {{"--he"}, " help"},
      {{"/?"}, " help"},                // the Windows habit, not a folder named "\?\"
      {{"C:", "/?"}, "[C:] help"},
      {{"--", "/?"}, "[/?]"},
      {{"-hq"}, "error"},
      {{"-", "C:"}, "[-][C:]"},
      {{"--", "-C"}, "[-C]"},
      {{"--set-server", "a", "--set-server", "b"}, " server=b"},
      {{"--test", "--upload", "--list-drives"}, " upload test list_drives"},
      {{"d:\\资料", "--set-tok", "密钥"}, "[d:\\资料] token=密钥"},
  };
  for (const ParseCase& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(render(parse_args(c.args)), c.expect) << "args: " << joined;
  }
}

TEST(ParseArgs, ErrorsNameTheProblem) {
  // An ambiguous name must list its candidates, and an unknown one must be quoted back.
  EXPECT_NE(parse_args({"--s"}).error.find("--set-server"), std::string::npos);
  EXPECT_NE(parse_args({"--bogus"}).error.find("--bogus"), std::string::npos);
}

TEST(Usage, ListsOptionsInOrderWithDrivesLast) {
  const std::string usage = cli::usage_text();
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(usage.rfind("用法：青鸾书匣", 0), 0u);
  std::size_t at = 0;
  for (const char* name : {"--setup", "--quick", "--no-html", "--html-only", "--set-server URL",
                           "--set-token KEY", "--upload", "--test", "--list-drives", "--help",
                           "盘符或目录"}) {
    // Searching on from the previous hit makes the order count: an option printed before its
    // predecessor is not found.
    const std::size_t found = usage.find(name, at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
}

// The expected lines as a person lays them out, spaces counted by hand.
TEST(HelpText, LinesAndAlignment) {
  const std::string rule(60, '=');
  const std::vector<std::string> expected = {
      "",
      rule,
      "  青鸾书匣（Quorrin）",
      rule,
      "一个 exe，多种用法：",
      "",
      "  1) 双击运行            → 首次进入设置向导（存入 set.ini），之后按设置扫描",
      "  2) 命令行带参数        → 精细控制（只扫某个盘、自动上传到服务器等）",
      "  3) --setup             → 随时重新进入设置向导",
      "",
      "同目录产出：",
      "  set.ini                             ★ 设置文件（对话式向导生成/修改）",
      "  manifests/manifest-<机器名>.jsonl   清单数据（联网上传用这个）",
      "  manifests/manifest-*.jsonl          把其他电脑的清单拷进来，离线页自动\"多机联查\"",
      "  青鸾书匣-离线版.html                ★ 离线查询页，双击即用，单文件可拷走",
      "  .scan_state/                        增量缓存（第二次扫描快 10 倍，别删）",
      "",
      "常用命令：",
      "  青鸾书匣.exe                        按设置扫描（首次先进设置向导）",
      "  青鸾书匣.exe C: D:                  只扫 C 盘和 D 盘",
      "  青鸾书匣.exe --setup                重新进入设置向导",
      "  青鸾书匣.exe --quick                跳过正文解析，只要文件名和路径（最快）",
      "  青鸾书匣.exe --set-server http://你的域名/so --set-token 密钥",
      "  青鸾书匣.exe --upload               扫描后自动上传到服务器（可选）",
      "  青鸾书匣.exe --html-only            只重做离线 HTML，不重新扫描",
      "  青鸾书匣.exe --no-html              只扫描，不生成离线 HTML",
      "  青鸾书匣.exe --test                 测试服务器地址和密钥能否连通",
      "  青鸾书匣.exe --list-drives          列出本机可用的盘符",
      "  青鸾书匣.exe --explain 文件         看一个文件的正文是怎么读出来的",
      "  青鸾书匣.exe --uninstall            卸载前运行：去掉查询页直接打开文件的登记",
      "  青鸾书匣.exe --help                 显示这份说明（/? 也可以；/quick 等同 --quick）",
      rule,
      "",
  };
  // getline drops the line ends and makes no line after a final one, so the empty last entry of
  // the expected lines stands for a real blank line.
  std::vector<std::string> lines;
  std::istringstream in(cli::help_text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The loops below index into lines, so a wrong count has to stop the test here.
  ASSERT_EQ(lines, expected);

  // Column positions by display width: arrows at column 26, second columns at column 39.
  for (int i : {6, 7, 8}) {
    // For "  1) 双击运行" the width is 5 + 8 + 12 spaces = 25, each Chinese character taking two
    // columns.
    const std::string& line = lines[i];
    EXPECT_EQ(unicode::display_width(line.substr(0, line.find("→"))), 25u) << line;
  }
  // Index 22, the --set-server example, is left out because it has no description beside it.
  for (int i : {11, 12, 13, 14, 15, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28}) {
    const std::string& line = lines[i];
    // Starts past the indent and stops at the first double space, so the single spaces in
    // "青鸾书匣.exe C: D:" do not end the first column.
    std::size_t end = 2;
    while (end < line.size() && !(line[end] == ' ' && line[end + 1] == ' ')) ++end;
    std::size_t second = line.find_first_not_of(' ', end);
    EXPECT_EQ(unicode::display_width(line.substr(0, second)), 38u) << line;
  }
}

}  // namespace
