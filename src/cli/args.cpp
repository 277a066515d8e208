/*
 * Turns the argument list into Options, or into an error text at the first argument that cannot be
 * used, and builds the usage and help texts. Each argument is first tried as a slash option and
 * rewritten to its "--" form, then sorted into drive or option; option names are resolved against
 * the OPTIONS table, whose Takes decides between set_flag and set_value. The usage summary is
 * built from the same table, while the help text is written out by hand and has to be kept in step
 * with it.
 */
#include "cli/args.h"

#include <optional>
#include <string_view>

#include "base/unicode.h"

namespace cli {
namespace {

enum class Takes { flag, value };

struct OptionSpec {
  std::string_view name;  // long form, with its dashes
  Takes takes;
  std::string_view metavar;
};

// In the order the usage summary lists them.
constexpr OptionSpec OPTIONS[] = {
    {"--setup", Takes::flag, ""},        {"--quick", Takes::flag, ""},
    {"--no-html", Takes::flag, ""},      {"--html-only", Takes::flag, ""},
    {"--set-server", Takes::value, "URL"}, {"--set-token", Takes::value, "KEY"},
    {"--upload", Takes::flag, ""},       {"--test", Takes::flag, ""},
    {"--list-drives", Takes::flag, ""},  {"--explain", Takes::value, "FILE"},
    {"--uninstall", Takes::flag, ""},
    {"--open-link", Takes::value, "URL"}, {"--help", Takes::flag, ""},
};

// Expects the full name from the table, never the typed prefix. A name without a branch here is
// dropped silently, so a new flag needs both a table row and a branch.
void set_flag(Options& o, std::string_view name) {
  if (name == "--setup") o.setup = true;
  else if (name == "--quick") o.quick = true;
  else if (name == "--no-html") o.no_html = true;
  else if (name == "--html-only") o.html_only = true;
  else if (name == "--upload") o.upload = true;
  else if (name == "--test") o.test = true;
  else if (name == "--list-drives") o.list_drives = true;
  else if (name == "--uninstall") o.uninstall = true;
  else if (name == "--help") o.help = true;
}

// Whatever is not matched by name lands in open_link, so a new value option needs its own branch
// ahead of the final else. A repeated option overwrites the earlier value.
void set_value(Options& o, std::string_view name, std::string value) {
  if (name == "--set-server") o.set_server = std::move(value);
  else if (name == "--set-token") o.set_token = std::move(value);
  else if (name == "--explain") o.explain = std::move(value);
  else o.open_link = std::move(value);
}

// An exact name wins; otherwise the prefix must name exactly one option.
const OptionSpec* find_option(std::string_view typed, std::string& error) {
  // "--q" finds --quick alone, while "--set" fits --setup, --set-server and --set-token and is
  // reported as ambiguous with all three listed. `error` is written only when nullptr is returned.
  const OptionSpec* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const OptionSpec& spec : OPTIONS) {
    // Returning at once lets a full name win even if it is also the beginning of a longer one,
    // wherever the two stand in the table.
    if (spec.name == typed) return &spec;
    if (spec.name.substr(0, typed.size()) == typed) {
      found = &spec;
      ++matches;
      if (!candidates.empty()) candidates += ", ";
      candidates += spec.name;
    }
  }
  if (matches == 1) return found;
  if (matches > 1) {
    error = "选项 " + std::string(typed) + " 有歧义，可能是：" + candidates;
  } else {
    error = "无法识别的参数：" + std::string(typed);
  }
  return nullptr;
}

// A lone "-" is too short to count, so it passes as a drive or as an option's value.
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// "/quick", "/up" or "/set-token=x", the Windows way of writing "--quick": the name must name an
// option (exactly, or as its one prefix), so that a folder such as "/公文" or "/tmp" stays a
// folder. Gives the "--" form, or nothing.
std::optional<std::string> slash_option(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '/' || arg[1] == '/' || arg[1] == '-') return std::nullopt;
  // Only the part before "=" is looked up: "/set-token=x" gives "--set-token". Without "=", npos -
  // 1 is still larger than any argument, so substr takes the rest.
  const std::string typed = "--" + std::string(arg.substr(1, arg.find('=') - 1));
  // A failed lookup here only means the argument is a folder, so its message must not reach the
  // user.
  std::string ignored;
  if (find_option(typed, ignored) == nullptr) return std::nullopt;
  // The text after the slash is kept as typed, prefix and value included; parse_args resolves the
  // name again.
  return "--" + std::string(arg.substr(1));
}

}  // namespace

ParseOutcome parse_args(const std::vector<std::string>& args) {
  ParseOutcome out;
  Options& o = out.options;
  bool only_positionals = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // After "--" nothing is rewritten, which lets a folder that is spelled like an option, such as
    // "/quick", be given as a drive.
    const std::optional<std::string> slashed =
        only_positionals ? std::nullopt : slash_option(args[i]);
    // Refers to the rewritten text or to the caller's string, both of which live until the end of
    // this pass.
    const std::string& arg = slashed ? *slashed : args[i];
    if (!only_positionals && arg == "--") {
      only_positionals = true;
      continue;
    }
    // Windows programs answer "/?" with their help; as a drive argument it would name the
    // folder "\?\", which cannot exist.
    if (!only_positionals && arg == "/?") {
      o.help = true;
      continue;
    }
    // Drives and options may come in any order: "D: --quick E:" scans D: and E:.
    if (only_positionals || !looks_like_option(arg)) {
      o.drives.push_back(arg);
      continue;
    }

    if (arg == "-h") {
      o.help = true;
      continue;
    }
    // "-h" is the one short option; others, such as "-q", stop the parse. Options read before the
    // error remain set in the outcome, so the error has to be checked first.
    if (arg.rfind("--", 0) != 0) {
      out.error = "无法识别的参数：" + arg;
      return out;
    }
    // The first "=" splits name from value, so a value may contain more of them:
    // "--set-server=a=b" gives "a=b". Without one, eq is npos and the whole argument is the name.
    const std::size_t eq = arg.find('=');
    const std::string_view typed = std::string_view(arg).substr(0, eq);
    const OptionSpec* spec = find_option(typed, out.error);
    if (spec == nullptr) return out;
    if (spec->takes == Takes::flag) {
      if (eq != std::string::npos) {
        out.error = "选项 " + std::string(spec->name) + " 不接受参数值：" + arg.substr(eq + 1);
        return out;
      }
      set_flag(o, spec->name);
      continue;
    }
    // An attached value is taken as it is, even when empty or starting with "-". A separate one is
    // refused if it reads as an option, so that "--explain --quick" reports a missing value and
    // does not swallow --quick.
    if (eq != std::string::npos) {
      set_value(o, spec->name, arg.substr(eq + 1));
    } else if (i + 1 < args.size() && !looks_like_option(args[i + 1]) &&
               !slash_option(args[i + 1])) {
      // The increment consumes the value, which would otherwise be read as a drive in the next
      // pass.
      set_value(o, spec->name, args[++i]);
    } else {
      out.error = "选项 " + std::string(spec->name) + " 需要一个参数值（以 - 开头的值请写成 " +
                  std::string(spec->name) + "=值）";
      return out;
    }
  }
  return out;
}

std::string usage_text() {
  std::string text = "用法：青鸾书匣";
  for (const OptionSpec& spec : OPTIONS) {
    text += " [";
    // "-h" has no row in the table, so it is added here.
    text += spec.name == "--help" ? std::string("-h | --help") : std::string(spec.name);
    if (spec.takes == Takes::value) text += " " + std::string(spec.metavar);
    text += "]";
  }
  text += " [盘符或目录 ...]\n";
  return text;
}

namespace {

// Pads `left` with spaces to `width` display columns (a CJK character takes two).
std::string pad_to(std::string_view left, std::size_t width) {
  std::string out(left);
  const std::size_t used = unicode::display_width(left);
  // Text already at or past `width` gets no space at all, so the right column would touch it. The
  // manifest row with the machine name is 35 columns wide and gets 3 spaces to reach 38.
  if (used < width) out.append(width - used, ' ');
  return out;
}

}  // namespace

std::string help_text() {
  const std::string rule(60, '=');
  // Arrows of the usage list stand at column 26, the second column of the file and command
  // tables at column 39.
  const auto arrow = [](std::string_view left, std::string_view right) {
    // Padding to 25 puts the arrow at column 26: "  3) --setup" takes 12 columns and gets 13
    // spaces.
    return pad_to(left, 25) + "→ " + std::string(right);
  };
  const auto column = [](std::string_view left, std::string_view right) {
    return pad_to(left, 38) + std::string(right);
  };
  // The entries carry no line ending; the loop below adds one to each, including the empty first
  // and last lines.
  const std::string lines[] = {
      "",
      rule,
      "  青鸾书匣（Quorrin）",
      rule,
      "一个 exe，多种用法：",
      "",
      arrow("  1) 双击运行", "首次进入设置向导（存入 set.ini），之后按设置扫描"),
      arrow("  2) 命令行带参数", "精细控制（只扫某个盘、自动上传到服务器等）"),
      arrow("  3) --setup", "随时重新进入设置向导"),
      "",
      "同目录产出：",
      column("  set.ini", "★ 设置文件（对话式向导生成/修改）"),
      column("  manifests/manifest-<机器名>.jsonl", "清单数据（联网上传用这个）"),
      column("  manifests/manifest-*.jsonl", "把其他电脑的清单拷进来，离线页自动\"多机联查\""),
      column("  青鸾书匣-离线版.html", "★ 离线查询页，双击即用，单文件可拷走"),
      column("  .scan_state/", "增量缓存（第二次扫描快 10 倍，别删）"),
      "",
      "常用命令：",
      column("  青鸾书匣.exe", "按设置扫描（首次先进设置向导）"),
      column("  青鸾书匣.exe C: D:", "只扫 C 盘和 D 盘"),
      column("  青鸾书匣.exe --setup", "重新进入设置向导"),
      column("  青鸾书匣.exe --quick", "跳过正文解析，只要文件名和路径（最快）"),
      "  青鸾书匣.exe --set-server http://你的域名/so --set-token 密钥",
      column("  青鸾书匣.exe --upload", "扫描后自动上传到服务器（可选）"),
      column("  青鸾书匣.exe --html-only", "只重做离线 HTML，不重新扫描"),
      column("  青鸾书匣.exe --no-html", "只扫描，不生成离线 HTML"),
      column("  青鸾书匣.exe --test", "测试服务器地址和密钥能否连通"),
      column("  青鸾书匣.exe --list-drives", "列出本机可用的盘符"),
      column("  青鸾书匣.exe --explain 文件", "看一个文件的正文是怎么读出来的"),
      column("  青鸾书匣.exe --uninstall", "卸载前运行：去掉查询页直接打开文件的登记"),
      column("  青鸾书匣.exe --help", "显示这份说明（/? 也可以；/quick 等同 --quick）"),
      rule,
      "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace cli
