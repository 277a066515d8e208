/*
 * Builds the offline page for a run and tells the user how it went. The inbox setting is resolved
 * to a folder, the manifests there are read up to their headers to count the other computers and
 * report name clashes, and then the page builder gets the same inbox and manifest path. A failed
 * build ends in a message and an empty result instead of an exception.
 */
#include "cli/page_step.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <map>
#include <vector>

#include "base/places.h"
#include "cli/console.h"
#include "cli/open_link.h"
#include "formats/manifest_reader.h"
#include "formats/own_files.h"
#include "page/collect.h"
#include "page/page.h"
#include "platform/platform.h"
#include "scan/roots.h"

namespace cli {
namespace {

// Accepts "D:\x", "D:/x", "\x" and "\\server\share". "D:x" has no slash after the colon, so it
// counts as relative and is joined to the program's folder.
bool is_absolute_setting(std::string_view path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && slash(path[2])) return true;
  return !path.empty() && slash(path[0]);
}

std::string one_decimal(double value) {
  char digits[64];
  // std::to_chars ignores the locale, so the point stays a point, and it writes no terminating
  // zero, so the string is built from the returned end.
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1).ptr;
  return std::string(digits, end);
}

}  // namespace

std::string inbox_folder(const Settings& cfg) {
  const std::string inbox = cfg.inbox.empty() ? own_files::MANIFESTS_FOLDER : cfg.inbox;
  if (is_absolute_setting(inbox)) return inbox;
  return platform::join_path(base::app_dir(), inbox);
}

int collect_other_count(const std::optional<std::string>& inbox_dir,
                        const std::optional<std::string>& own_manifest,
                        std::vector<std::string>* notes) {
  // Every file by its name, in collecting order, so that files sharing a name can be named.
  std::map<std::string, std::vector<std::string>> files_by_name;
  for (const std::string& path : offline::collect_manifests(inbox_dir, own_manifest, notes)) {
    // Read as the builder reads it, up to its header.
    manifest::ReadOptions header_only;
    header_only.header_only = true;
    manifest::Reading header = manifest::read_file(path, header_only);
    if (header.failure != manifest::Failure::none) continue;
    files_by_name[std::move(header.machine)].push_back(path);
  }
  if (notes != nullptr) {
    // Computers restored from one disk image share a name; so may a copied-in file and this
    // machine. Only one manifest per name reaches the page.
    // First lines without a name are counted together but named by their files later, so they
    // are no rivals.
    for (const auto& [name, paths] : files_by_name) {
      if (paths.size() < 2 || name.empty()) continue;
      std::string files;
      for (const std::string& path : paths) files += (files.empty() ? "" : "、") + path;
      notes->push_back("电脑名「" + name + "」出现在 " + std::to_string(paths.size()) +
                       " 份清单里（" + files + "），只会用记录多的一份，其余的不计入");
    }
  }
  // This comes after the notes, so a file that shares this machine's name is still reported above.
  // With own name A and headers A, B, B and one without a name, the map holds three keys and the
  // result is 2.
  files_by_name.erase(base::get_machine_name());
  return static_cast<int>(files_by_name.size());
}

std::optional<std::string> do_html(const Settings& cfg, const std::string& manifest_path) {
  const std::string inbox = inbox_folder(cfg);
  say();
  std::vector<std::string> notes;
  const int others = collect_other_count(inbox, manifest_path, &notes);
  for (const std::string& line : notes) say("  " + line, C().Y);
  if (others > 0) {
    say("  检测到联机目录里有 " + std::to_string(others) + " 台其他电脑的清单，将合并进离线页",
        C().B);
  }
  say("  正在生成离线查询页 …", C().D);
  const auto started = std::chrono::steady_clock::now();

  offline::PageRequest request;
  request.manifest_path = manifest_path;
  request.inbox_dir = inbox;
  request.out_dir = base::app_dir();
  request.cats = cfg.cats;
  // The page gets the outcome of the registration, not the bare setting, so it offers links only
  // when the scheme is registered. With the setting off, this call also removes the registration,
  // even if the build then fails.
  request.open_links = keep_open_links(cfg.open_links);
  request.note = [](const std::string& line) { say("  " + line, C().Y); };
  std::string page;
  try {
    page = offline::build_offline_html(request);
  } catch (const std::exception& e) {
    say("  离线页生成失败：" + std::string(e.what()), C().R);
    return std::nullopt;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto status = platform::file_status(page);
  // The page counts as built even when its status can't be read; the size then shows as 0.0.
  // Otherwise bytes are divided by 1024 * 1024, so 1572864 bytes show as 1.5.
  const double megabytes = status ? static_cast<double>(status->size) / 1048576.0 : 0.0;
  say("  离线查询页：" + page, C().G);
  say("  体积 " + one_decimal(megabytes) + " MB，生成耗时 " + one_decimal(seconds) +
          " 秒 ｜ 双击即可离线查",
      C().D);
  return page;
}

}  // namespace cli
