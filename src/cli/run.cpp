#include "cli/run.h"

#include <algorithm>
#include <chrono>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>

#include "base/interrupt.h"
#include "base/places.h"
#include "base/unicode.h"
#include "cli/args.h"
#include "cli/console.h"
#include "client/upload.h"
#include "cli/open_link.h"
#include "cli/page_step.h"
#include "cli/renamed_machine.h"
#include "cli/server_step.h"
#include "cli/settings.h"
#include "cli/wizard.h"
#include "formats/manifest_reader.h"
#include "formats/own_files.h"
#include "page/page.h"
#include "platform/platform.h"
#include "scan/roots.h"
#include "scan/scan.h"

namespace cli {
namespace {

// In the state folder, which no scan records: held while a copy of the program runs.
constexpr const char* RUN_LOCK_NAME = "running.lock";

const char* const SERVER_EXAMPLE = "    青鸾书匣.exe --set-server http://你的域名/so --set-token 你的密钥";

std::string page_name() {
  return std::string(offline::DEFAULT_TITLE) + std::string(own_files::PAGE_SUFFIX);
}

std::string manifest_path() {
  const std::string dir = platform::join_path(base::app_dir(), own_files::MANIFESTS_FOLDER);
  return platform::join_path(dir, own_files::manifest_name(base::get_machine_name()));
}

std::string state_dir() { return platform::join_path(base::app_dir(), own_files::STATE_FOLDER); }

std::string state_path() {
  return platform::join_path(state_dir(), own_files::state_name(base::get_machine_name()));
}

// After the computer was renamed, its manifest and scan state go on under the new name.
void carry_over_a_rename() {
  const std::optional<std::string> old = adopt_renamed_files(
      platform::join_path(base::app_dir(), own_files::MANIFESTS_FOLDER), state_dir(),
      base::get_machine_name(), platform::machine_id());
  if (old) say("  这台电脑原名「" + *old + "」：它的清单和扫描记录改用新名字，继续沿用", C().D);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// "/" becomes "\", trailing "\" go, and exactly one is put back.
std::string normalise_root(std::string root) {
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  while (!root.empty() && root.back() == '\\') root.pop_back();
  return root + "\\";
}

// The roots of one run: what is walked, and what of the last scan stays as it was.
struct RootPlan {
  std::vector<std::string> walked;
  std::vector<std::string> kept;     // their records of the last scan stay (see scan::scan)
  std::vector<std::string> missing;  // roots of set.ini not found now (a disk not plugged in)
  bool chosen = false;               // folders given on the command line: the rest stays
};

std::vector<std::string> normalised(std::vector<std::string> roots) {
  for (std::string& root : roots) root = normalise_root(root);
  return scan::distinct_roots(roots);
}

// The folders the last scan walked, as its manifest's header names them.
std::vector<std::string> last_scan_roots() {
  manifest::ReadOptions header_only;
  header_only.header_only = true;
  return manifest::read_file(manifest_path(), header_only).roots;
}

RootPlan choose_roots(const Options& opt, const Settings& cfg) {
  RootPlan plan;
  if (!opt.drives.empty()) {
    for (const std::string& arg : opt.drives) {
      if (auto root = scan::normalize_drive(arg)) plan.walked.push_back(*root);
    }
    plan.chosen = true;
    plan.kept = last_scan_roots();
  } else if (!cfg.roots.empty()) {
    for (const std::string& text : cfg.roots) {
      auto root = scan::normalize_drive(text);
      if (!root) continue;
      (platform::is_directory(*root) ? plan.walked : plan.missing).push_back(*root);
    }
    plan.missing = normalised(plan.missing);
    plan.kept = plan.missing;
  } else {
    plan.walked = scan::detect_roots();
  }
  plan.walked = normalised(plan.walked);
  return plan;
}

// What the program itself writes beside itself: a scan of the drive it lives on would record
// its own page (whose text would be the page's style) and read it anew on every run.
std::vector<std::string> own_outputs() {
  const std::string dir = base::app_dir();
  return {
      platform::join_path(dir, page_name()),
      platform::join_path(dir, own_files::MANIFESTS_FOLDER),
      platform::join_path(dir, own_files::STATE_FOLDER),
      set_path(),
  };
}

// "  已收录 12,345 个文件 … D:\公文\2024": the folder cut from the left to keep the line within
// a console's 80 columns.
std::string progress_line(std::int64_t count, const std::string& path) {
  constexpr std::size_t WIDTH = 76;
  std::string line = "  已收录 " + group_digits(count) + " 个文件 … ";
  const std::size_t cut = path.find_last_of('\\');
  const std::u32string folder =
      unicode::to_u32(cut == std::string::npos ? "" : path.substr(0, cut));
  const std::size_t room = WIDTH - std::min(WIDTH, unicode::display_width(line));
  if (unicode::display_width(unicode::to_utf8(folder)) <= room) {
    return line + unicode::to_utf8(folder);
  }
  // The innermost folders carry the words; the drive and the outer ones give way to "…".
  std::size_t start = folder.size();
  for (std::size_t used = 1; start > 0;) {
    const auto width = static_cast<std::size_t>(unicode::display_width(folder[start - 1]));
    if (used + width > room) break;
    used += width;
    --start;
  }
  return line + "…" + unicode::to_utf8(std::u32string_view(folder).substr(start));
}

scan::ScanResult do_scan(const RootPlan& plan, bool quick) {
  const std::vector<std::string>& roots = plan.walked;
  const std::string out_path = manifest_path();
  say("  将要扫描的盘：" + join(roots, ", "), C().D);
  say();
  // One progress line, rewritten in place, that names the count and the folder being read;
  // it is wiped before any other line, so that no two messages share a line.
  double last_progress = 0;
  ProgressLine progress_line_shown;
  const auto log = [&progress_line_shown](const std::string& msg) {
    progress_line_shown.wipe();
    say("  " + msg, C().D);
  };
  const auto progress = [&](std::int64_t count, const std::string& path) {
    const double now = wall_seconds();
    if (now - last_progress < 1.0) return;
    last_progress = now;
    progress_line_shown.show(progress_line(count, path));
  };
  const std::string clear_line = "\r" + std::string(50, ' ') + "\r";
  scan::ScanResult result;
  try {
    result = scan::scan(roots, out_path, state_path(), log, progress, quick, own_outputs(),
                        plan.kept);
  } catch (...) {
    progress_line_shown.wipe();
    write_raw(clear_line);
    throw;
  }
  progress_line_shown.wipe();
  write_raw(clear_line);
  remember_identity(state_dir(), base::get_machine_name(), platform::machine_id());
  say("  扫描完成：" + group_digits(result.total) + " 个文件，新解析正文 " +
          group_digits(result.parsed) + " 个",
      C().G + C().BOLD);
  if (result.unreadable > 0) {
    say("  " + group_digits(result.unreadable) + " 个文件暂时打不开，下次再读", C().Y);
  }
  if (result.unlisted_folders > 0) {
    say("  " + group_digits(result.unlisted_folders) +
            " 个文件夹打不开（没有权限或已损坏），其中的文件没有记入清单",
        C().Y);
  }
  if (plan.chosen && result.kept > 0) {
    say("  只扫描了指定的目录；上次扫描的其余 " + group_digits(result.kept) + " 个文件保留不变",
        C().D);
  }
  if (!plan.missing.empty()) {
    say("  没有找到 " + join(plan.missing, "、") + "（可能没有接上），保留上次的 " +
            group_digits(result.kept) + " 条记录",
        C().Y);
  }
  say("  耗时 " + short_decimal(result.sec) + " 秒 ｜ 清单 " + short_decimal(result.size_mb) +
          " MB",
      C().D);
  return result;
}

enum class Upload { not_asked, done, failed };

void closing_summary(const Settings& cfg, const std::string& manifest, Upload upload) {
  const std::string rule = "  " + std::string(56, '-');
  const std::string inbox = cfg.inbox.empty() ? own_files::MANIFESTS_FOLDER : cfg.inbox;
  say();
  say(rule, C().D);
  say("  接下来：", C().BOLD);
  say("   · 想离线查：双击同目录的「" + page_name() + "」", C().G);
  say("   · 多机联查：把其他电脑的 manifest-*.jsonl 拷进本机的「" + inbox +
          "」文件夹，再运行 --html-only",
      C().D);
  if (upload == Upload::failed) {
    say("   · 上传没有成功：按上面的原因处理后，运行 青鸾书匣.exe --upload 再传一次", C().Y);
  } else if (upload == Upload::not_asked && (cfg.server.empty() || cfg.token.empty())) {
    say("   · 想联网查：运行 青鸾书匣.exe --upload（需先在 set.ini 或 --setup 里配置服务器）",
        C().D);
  } else if (upload == Upload::not_asked) {
    say("   · 想联网查：运行 青鸾书匣.exe --upload", C().D);
  }
  say("   · 清单文件：" + manifest, C().D);
  say(rule, C().D);
}

// Ends the run after saving, unless an upload or a test is to follow.
std::optional<RunEnd> save_server_options(const Options& opt, Settings& cfg) {
  const bool server_given = opt.set_server && !opt.set_server->empty();
  const bool token_given = opt.set_token && !opt.set_token->empty();
  if (!server_given && !token_given) return std::nullopt;
  if (server_given) cfg.server = client::server_base(*opt.set_server);
  if (token_given) cfg.token = *opt.set_token;
  save_set(cfg);
  say("  已保存到 set.ini：" + (cfg.server.empty() ? std::string("（密钥）") : cfg.server), C().G);
  if (!opt.upload && !opt.test) return pause_exit(0);
  return std::nullopt;
}

RunEnd list_drives() {
  say("  本机可用盘符：" + join(scan::drive_names(), "、"), C().B);
  return pause_exit(0);
}

// A first run is one without set.ini at this moment, so a file that --set-server or --set-token
// has just written already ends it. A first run with drive arguments skips the wizard and
// writes nothing, so the next run without arguments is again a first run. Ends the run when the
// user, asked after the wizard, does not want a scan now.
std::optional<RunEnd> setup_if_due(const Options& opt, Settings& cfg) {
  const bool first_run = !platform::exists(set_path());
  if (!opt.setup && !(first_run && opt.drives.empty())) return std::nullopt;
  do_setup(cfg);
  // Whoever asked for --setup came to change settings; a first run came to scan.
  if (!is_yes(ask("现在就按新设置扫描一遍吗", opt.setup ? "否" : "是"))) {
    return pause_exit(0);
  }
  return std::nullopt;
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : type.name();
}

void print_trace(const std::string& kind, const std::string& message) {
  platform::write_err("错误类型：" + kind + "\n错误信息：" + message + "\n");
}

RunEnd run_flow(const Options& opt) {
  // A click on one of the page's links: its window shows only what went wrong.
  if (opt.open_link) return handle_open_link(*opt.open_link, manifest_path());
  banner();
  Settings cfg = load_set();
  for (const std::string& warning : cfg.warnings) say("  [提示] " + warning, C().Y);

  if (opt.help) {
    write_raw(help_text());
    return pause_exit(0);
  }
  if (opt.uninstall) {
    keep_open_links(false);
    say("  已去掉查询页直接打开文件的登记。", C().G);
    say("  要卸载青鸾书匣，删掉它所在的文件夹即可；不删的话，下次运行会按 set.ini 重新登记。", C().D);
    return pause_exit(0);
  }
  // A run that may write set.ini, the manifest, the state or the page is the only one on this
  // folder (a double-click while a scan runs would start a second); --list-drives and --test
  // only read, and work beside it, from a folder that cannot be written to as well.
  const bool saves_settings = (opt.set_server && !opt.set_server->empty()) ||
                              (opt.set_token && !opt.set_token->empty());
  std::optional<platform::RunLock> lock;
  if (saves_settings || !(opt.list_drives || opt.test)) {
    platform::create_dirs(state_dir());
    if (auto taken = platform::RunLock::take(platform::join_path(state_dir(), RUN_LOCK_NAME))) {
      lock.emplace(std::move(*taken));
    } else {
      say("  青鸾书匣已经在另一个窗口里运行：等它结束后再运行这一个。", C().Y);
      return pause_exit(1);
    }
  }
  if (const auto end = save_server_options(opt, cfg)) return *end;
  if (opt.list_drives) return list_drives();
  // The test ends the run, so --test --upload never uploads.
  if (opt.test) return run_connection_test(cfg);

  if (const auto end = setup_if_due(opt, cfg)) return *end;
  carry_over_a_rename();

  const std::string manifest = manifest_path();
  if (opt.html_only) {
    if (!platform::exists(manifest)) {
      say("  还没扫描过，找不到清单：" + manifest, C().R);
      say("  请先直接运行 青鸾书匣.exe 做一次扫描。", C().Y);
      return pause_exit(1);
    }
    const bool built = do_html(cfg, manifest).has_value();
    say();
    if (built) {
      say("  完成。双击「" + page_name() + "」即可离线查询。", C().B);
    } else {
      say("  离线查询页没有更新；原有的「" + page_name() + "」（如果有）保持不变。", C().Y);
    }
    return pause_exit(0);
  }

  const RootPlan plan = choose_roots(opt, cfg);
  // A mistyped folder must not replace the manifest and the scan state with empty ones: when
  // no root given on the command line exists, nothing is scanned and nothing written.
  const bool any_root_exists =
      std::any_of(plan.walked.begin(), plan.walked.end(), platform::is_directory);
  if (!any_root_exists) {
    for (const std::string& root : plan.walked) say("  [跳过] 目录不存在: " + root, C().D);
    say("  没找到任何可扫描的盘。运行 青鸾书匣.exe --setup 重新设置。", C().R);
    return pause_exit(1);
  }
  do_scan(plan, opt.quick || cfg.quick);
  // A failed build has been reported; the run goes on either way.
  if (!opt.no_html) do_html(cfg, manifest);

  Upload upload = Upload::not_asked;
  if (opt.upload && (cfg.server.empty() || cfg.token.empty())) {
    say();
    say("  还没设置服务器，跳过上传。设置方法（或用 --setup 向导）：", C().Y);
    say(SERVER_EXAMPLE, C().D);
  } else if (opt.upload) {
    upload = do_upload(cfg.server, cfg.token, manifest) ? Upload::done : Upload::failed;
  }
  closing_summary(cfg, manifest, upload);
  return pause_exit(0);
}

// run_flow, with any failure reported to the user (and to the error stream) as the run's end.
RunEnd run_reported(const Options& opt) {
  try {
    return run_flow(opt);
  } catch (const base::Interrupted&) {
    throw;
  } catch (const std::runtime_error& e) {
    // A failure this program describes itself (a broken set.ini, a disk that refuses a write):
    // its Chinese message is all the user needs, without a second, technical copy.
    say("\n  出错了：" + std::string(e.what()), C().R);
  } catch (const std::exception& e) {
    say("\n  出错了：" + std::string(e.what()), C().R);
    print_trace(type_name(typeid(e)), e.what());
  } catch (...) {
    say("\n  出错了：未知错误", C().R);
    print_trace("unknown", "未知错误");
  }
  return pause_exit(1);
}

}  // namespace

int run_entry(const std::vector<std::string>& args) {
  const ParseOutcome parsed = parse_args(args);
  if (!parsed.error.empty()) {
    platform::write_err(usage_text() + "青鸾书匣: 错误：" + parsed.error + "\n");
    // A shortcut with a typo would otherwise only flash its window.
    try {
      return pause_exit(2).code;
    } catch (const base::Interrupted&) {
      return 2;
    }
  }
  try {
    return run_reported(parsed.options).code;
  } catch (const base::Interrupted&) {
    say("\n  已取消。", C().Y);
    return 1;
  }
}

}  // namespace cli
