#include "cli/wizard.h"

#include <limits>

#include "base/unicode.h"
#include "cli/console.h"
#include "cli/open_link.h"
#include "client/upload.h"
#include "formats/own_files.h"
#include "page/categories.h"
#include "platform/platform.h"
#include "scan/roots.h"

namespace cli {
namespace {

constexpr std::size_t SATURATED = std::numeric_limits<std::size_t>::max();

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

// Appends one decimal digit, saturating: a number too long for any count compares as out of
// range instead of wrapping round to a small one.
std::size_t push_digit(std::size_t value, int digit) {
  const auto d = static_cast<std::size_t>(digit);
  if (value > (SATURATED - d) / 10) return SATURATED;
  return value * 10 + d;
}

// A part made only of decimal digits (full-width ones too, as Chinese input methods type
// them), as a number; nothing for any other part.
std::optional<std::size_t> number_of(std::string_view part) {
  const std::u32string chars = unicode::to_u32(part);
  if (chars.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char32_t c : chars) {
    const int digit = unicode::decimal_value(c);
    if (digit < 0) return std::nullopt;
    value = push_digit(value, digit);
  }
  return value;
}

// Answers are text from here on: bytes that are not UTF-8 become U+FFFD once, so that what the
// screen shows is what set.ini will hold.
std::string ask_text(std::string_view prompt, std::string_view def = "") {
  return unicode::sanitize_utf8(ask(prompt, def));
}

// A NUL byte would cut the path short at the system call and let "C:<NUL>x" pass for "C:".
bool is_folder(const std::string& root) {
  return root.find('\0') == std::string::npos && platform::is_directory(root);
}

void ask_range(Settings& cfg, const std::vector<std::string>& drives) {
  say("  【1/4】扫描范围：要在哪些盘/目录里找文件？", C().BOLD);
  for (std::size_t i = 0; i < drives.size(); ++i) {
    say("      " + std::to_string(i + 1) + ". " + drives[i], C().D);
  }
  say("      输入编号（如 1,3）或直接写路径（如 C:\\资料, D:），多个用逗号或空格隔开", C().D);
  RangeAnswer answer;
  while (!answer.accepted) {
    // --setup proposes what is set now; a first run, every drive.
    const std::string proposal = cfg.roots.empty() ? "全部" : joined(cfg.roots, ", ");
    answer = read_range_answer(ask_text("选择", proposal), drives, is_folder);
    for (const std::string& part : answer.missing) say("      ✗ 目录不存在：" + part, C().R);
  }
  cfg.roots = answer.roots;
  say("  ✓ 扫描范围：" + joined(cfg.roots, "、"), C().G);
  say();
}

void ask_categories(Settings& cfg) {
  say("  【2/4】自定义分类：给文件打标签用的关键词（默认已有 " +
          joined(offline::default_cat_names(), "、") + "）",
      C().BOLD);
  say("      例：分类「家长工作」关键词「家长会|家访|家校」", C().D);
  CategoryList cats = cfg.cats;
  for (;;) {
    if (!cats.empty()) {
      for (std::size_t i = 0; i < cats.size(); ++i) {
        say("      已有 " + std::to_string(i + 1) + ". " + cats[i].first + " = " + cats[i].second,
            C().D);
      }
      say("      输入分类名新增/覆盖；输入「删 编号」删除（如 删 2）；回车继续", C().D);
    }
    const std::string answer = ask_text("分类");
    if (answer.empty()) break;
    if (is_deletion(answer)) {
      if (const auto number = deletion_number(answer, cats.size())) {
        const auto at = cats.begin() + static_cast<std::ptrdiff_t>(*number - 1);
        say("  ✓ 已删除：" + at->first, C().G);
        cats.erase(at);
      } else {
        say("      ✗ 编号不对", C().R);
      }
      continue;
    }
    const std::string keywords = ask_text("      关键词（| 或逗号分隔）");
    if (keywords.empty()) continue;
    put_category(cats, answer, keywords);
    say("  ✓ 已保存分类：" + answer + " = " + keywords, C().G);
  }
  cfg.cats = std::move(cats);
  say();
}

void ask_inbox_and_links(Settings& cfg) {
  say("  【3/4】多机联机目录：把其他电脑生成的 manifest-*.jsonl 拷进这个文件夹，", C().BOLD);
  say("      下次生成离线页时自动合并，不联网也能一起查。", C().D);
  const std::string answer =
      ask_text("目录名", cfg.inbox.empty() ? own_files::MANIFESTS_FOLDER : cfg.inbox);
  cfg.inbox = answer.empty() ? own_files::MANIFESTS_FOLDER : answer;
  say("  ✓ 联机目录：" + cfg.inbox + "（相对 exe 所在目录）", C().G);
  say("      查询页上点文件名，直接用本机程序打开？只打开本机清单里的文档，不需要管理员权限", C().D);
  cfg.open_links = is_yes(ask_text("直接打开", cfg.open_links ? "是" : "否"));
  say(cfg.open_links ? "  ✓ 点文件名：直接打开" : "  ✓ 点文件名：交给浏览器处理", C().G);
  say();
}

void ask_server(Settings& cfg) {
  say("  【4/4】联网同步（可选，跳过完全不影响单机使用）：", C().BOLD);
  say("      填网络版服务器地址后，扫描完可 --upload 一键上传汇总。", C().D);
  std::string server = ask_text("服务器地址（http://.../so）", cfg.server);
  if (server.empty()) {
    cfg.server.clear();
    cfg.token.clear();
  } else {
    // The stored token never reaches the screen: the suffix is written into the prompt, so that
    // Enter keeps the token without ask() echoing it back as a default.
    if (cfg.token.empty()) {
      cfg.token = ask_text("上传密钥");
    } else {
      std::string token = ask_text("上传密钥（回车 = ******）");
      if (!token.empty()) cfg.token = std::move(token);
    }
    cfg.server = client::server_base(std::move(server));
  }
  say();
}

}  // namespace

RangeAnswer read_range_answer(std::string_view answer, const std::vector<std::string>& drives,
                              const std::function<bool(const std::string&)>& is_folder) {
  RangeAnswer out;
  const std::string folded = unicode::lower(unicode::strip(answer));
  if (folded == "all" || folded == "全部" || folded == "所有") {
    out.accepted = true;
    out.roots = drives;
    return out;
  }
  const auto resolve = [&](const std::string& part) -> std::optional<std::string> {
    const std::optional<std::size_t> number = number_of(part);
    if (number && *number >= 1 && *number <= drives.size()) return drives[*number - 1];
    std::optional<std::string> root = scan::normalize_drive(part);
    if (root && is_folder(*root)) return root;
    return std::nullopt;
  };
  for (const std::string& part : split_roots(answer)) {
    if (std::optional<std::string> root = resolve(part)) {
      out.roots.push_back(std::move(*root));
      continue;
    }
    // "1 3" or "D: E:": blanks separate too, but only when every piece is a drive, a number or
    // a folder, since a folder's own name may hold blanks ("D:\My Documents").
    std::vector<std::string> pieces;
    for (const std::string& piece : unicode::split_on_spaces(part)) {
      std::optional<std::string> root = resolve(piece);
      if (!root) {
        pieces.clear();
        break;
      }
      pieces.push_back(std::move(*root));
    }
    if (pieces.size() > 1) {
      out.roots.insert(out.roots.end(), pieces.begin(), pieces.end());
    } else {
      out.missing.push_back(part);
    }
  }
  out.accepted = out.missing.empty() && !out.roots.empty();
  if (!out.accepted) out.roots.clear();
  // "2, D:\公文" names D:\公文 twice.
  out.roots = scan::distinct_roots(out.roots);
  return out;
}

bool is_deletion(std::string_view answer) {
  const std::string folded = unicode::lower(unicode::strip(answer));
  return folded.starts_with("del") || folded.starts_with("删");
}

std::optional<std::size_t> deletion_number(std::string_view answer, std::size_t count) {
  bool any_digit = false;
  std::size_t value = 0;
  for (char32_t c : unicode::to_u32(answer)) {
    const int digit = unicode::decimal_value(c);
    if (digit < 0) continue;
    any_digit = true;
    value = push_digit(value, digit);
  }
  if (!any_digit || value < 1 || value > count) return std::nullopt;
  return value;
}

void put_category(CategoryList& cats, const std::string& name, const std::string& keywords) {
  const std::string folded = unicode::lower(name);
  for (auto& [listed, listed_keywords] : cats) {
    if (unicode::lower(listed) == folded) {
      listed = name;
      listed_keywords = keywords;
      return;
    }
  }
  cats.emplace_back(name, keywords);
}

bool is_yes(std::string_view answer) {
  const std::string folded = unicode::lower(answer);
  return folded == "y" || folded == "yes" || folded == "是" || folded == "1";
}

void do_setup(Settings& cfg) {
  say("  ★ 设置向导（每一步直接回车就用括号里的默认值）", C().B + C().BOLD);
  say();
  const std::vector<std::string> drives = scan::detect_roots();
  ask_range(cfg, drives);
  ask_categories(cfg);
  ask_inbox_and_links(cfg);
  ask_server(cfg);

  // The only write of the whole dialogue: a question cancelled before this leaves set.ini as it
  // was (still absent on a first run, so the next run asks again).
  const std::string path = save_set(cfg);
  say("  " + std::string(56, '-'), C().D);
  say("  ✓ 设置已保存：" + path, C().G + C().BOLD);
  say("  下次双击运行将按此设置直接扫描，不再进向导。", C().D);
  say("  想重新设置：执行 青鸾书匣.exe --setup", C().D);
  // A "no" takes the registration away now, not at the next page build.
  keep_open_links(cfg.open_links);
}

}  // namespace cli
