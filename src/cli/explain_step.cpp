/*
 * Prints a numbered account of how one file's snippet is extracted, for a person at the console.
 * It checks that the path is a regular file, runs the extraction and ends with one of three
 * results: unreadable, no text found, or the snippet. Only a path that fails the first check gives
 * exit status 1.
 */
#include "cli/explain_step.h"

#include <optional>

#include "base/unicode.h"
#include "extract/extract.h"
#include "platform/platform.h"
#include "scan/recorded_files.h"
#include "scan/scan.h"
#include "scan/walk.h"

namespace cli {

RunEnd explain_step(const std::string& path) {
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status || !status->regular) {
    say("  找不到这个文件：" + path, C().R);
    return pause_exit(1);
  }
  // Only the part after the last separator of either kind is examined, so for "D:\a.b\readme" the
  // dot in the folder name plays no part.
  const std::size_t cut = path.find_last_of("\\/");
  const std::string ext =
      unicode::lower(scan::file_extension(cut == std::string::npos ? path : path.substr(cut + 1)));
  say("  文件：" + path + "（" + std::to_string(status->size) + " 字节）");
  // This is a notice, not an end: the extraction below still runs for a type the manifest leaves
  // out.
  if (!scan::is_user_ext(ext)) {
    say("  「" + (ext.empty() ? std::string("没有扩展名") : ext) + "」的文件不记入清单。", C().Y);
  }
  const extract::Explanation explained = extract::explain_file(path, ext);
  for (std::size_t i = 0; i < explained.steps.size(); ++i) {
    say("  " + std::to_string(i + 1) + ". " + explained.steps[i]);
  }
  if (explained.unreadable) {
    say("  文件读不了（被别的程序占用，或磁盘出错）：下次扫描会再试。", C().Y);
  } else if (explained.snippet.empty()) {
    say("  没有读出正文，清单里记作：" + scan::virtual_summary(path, ext), C().Y);
  } else {
    say("  摘要：" + explained.snippet, C().G);
  }
  return pause_exit(0);
}

}  // namespace cli
