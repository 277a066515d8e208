#include "scan/scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <ctime>

#include "base/interrupt.h"
#include "base/places.h"
#include "base/unicode.h"
#include "extract/extract.h"
#include "formats/manifest.h"
#include "formats/manifest_reader.h"
#include "formats/scan_state.h"
#include "platform/platform.h"
#include "scan/roots.h"
#include "scan/walk.h"

namespace scan {
namespace {

struct TypeName {
  std::string_view ext;
  std::string_view name;
};

// Sorted by extension for binary search. ".gif" is named although the walk never records it:
// the page builder also summarises other machines' records, whatever their extension.
constexpr std::array<TypeName, 46> TYPE_NAMES = {{
    {".7z", "压缩包"},
    {".accdb", "Access 数据库"},
    {".ai", "Illustrator 文件"},
    {".avi", "视频"},
    {".bmp", "图片"},
    {".caj", "CAJ 文献"},
    {".cdr", "CorelDraw 设计文件"},
    {".csv", "CSV 表格"},
    {".doc", "Word 文档"},
    {".docx", "Word 文档"},
    {".dot", "Word 模板"},
    {".dps", "WPS 演示"},
    {".dwg", "CAD 图纸"},
    {".epub", "电子书"},
    {".et", "WPS 表格"},
    {".ged", "族谱文件"},
    {".gif", "图片"},
    {".heic", "照片"},
    {".html", "网页文件"},
    {".jpeg", "图片"},
    {".jpg", "图片"},
    {".md", "笔记文档"},
    {".mdb", "Access 数据库"},
    {".mkv", "视频"},
    {".mov", "视频"},
    {".mp3", "音频"},
    {".mp4", "视频"},
    {".ofd", "OFD 文档"},
    {".pdf", "PDF 文档"},
    {".png", "图片"},
    {".pot", "PPT 模板"},
    {".ppt", "PPT 演示"},
    {".pptx", "PPT 演示"},
    {".psd", "Photoshop 设计文件"},
    {".rar", "压缩包"},
    {".rtf", "富文本文档"},
    {".tif", "图片"},
    {".txt", "文本文档"},
    {".wav", "音频"},
    {".webp", "图片"},
    {".wma", "音频"},
    {".wmv", "视频"},
    {".wps", "WPS 文档"},
    {".xls", "Excel 表格"},
    {".xlsx", "Excel 表格"},
    {".zip", "压缩包"},
}};

constexpr bool by_ext(const TypeName& a, const TypeName& b) { return a.ext < b.ext; }
static_assert(std::adjacent_find(TYPE_NAMES.begin(), TYPE_NAMES.end(),
                                 [](const TypeName& a, const TypeName& b) {
                                   return !by_ext(a, b);
                                 }) == TYPE_NAMES.end(),
              "TYPE_NAMES must stay sorted for binary search");

std::string_view type_name(std::string_view ext) {
  const TypeName key{ext, {}};
  const auto it = std::lower_bound(TYPE_NAMES.begin(), TYPE_NAMES.end(), key, by_ext);
  return it != TYPE_NAMES.end() && it->ext == ext ? it->name : std::string_view("文件");
}

constexpr int PROGRESS_EVERY = 500;

// Everything before the last separator, or empty when there is none (or only a leading one).
std::string_view parent_folder(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

std::string_view last_component(std::string_view path) {
  const std::size_t cut = path.find_last_of('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A snippet is one plain line of text wherever it travels: manifest line, state file, page.
void flatten_line_breaks(std::string& text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
}

void print_line(const std::string& line) { platform::write_out(line + "\n"); }

struct Snippet {
  std::string text;
  // The text is what the file holds, or its summary for good: not a stand-in for a text that
  // was not read (quick mode, a file that could not be opened), which the state must not keep.
  bool final = true;
};

// The snippet of one walked file: the cached one when the file is unchanged since the previous
// scan, else its own text where that is cheap to get, else its virtual summary.
Snippet snippet_for(const WalkItem& item, std::int64_t size,
                    const scan_state::StateEntry* cached, int cached_version, bool quick,
                    ScanResult& result) {
  Snippet snippet;
  if (cached != nullptr && cached->mtime == item.status.mtime && cached->size == size &&
      cached_version >= extract::extraction_version(item.ext, item.status.size)) {
    snippet.text = cached->snippet;
  } else if (extract::reads(item.ext, item.status.size)) {
    if (quick) {
      snippet.final = false;
    } else {
      // Counted whatever came out: the file was opened and read.
      ++result.parsed;
      if (std::optional<std::string> text = extract::read_snippet(item.path, item.ext)) {
        snippet.text = std::move(*text);
      } else {
        snippet.final = false;
        ++result.unreadable;
      }
    }
  }
  if (snippet.text.empty()) snippet.text = virtual_summary(item.path, item.ext);
  flatten_line_breaks(snippet.text);
  // The manifest would write a stray byte as U+FFFD anyway; the state must hold the same text,
  // and one invalid byte there would end the next scan's reading of it.
  if (!unicode::valid_utf8(snippet.text)) snippet.text = unicode::sanitize_utf8(snippet.text);
  return snippet;
}

// Copies the records of the manifest at `path` that lie under `kept` and not under `walked`
// into `out`, with their entries of `previous` into `current`; returns how many. A record the
// program would not have written (a path or a number of the wrong type) is left behind.
std::int64_t carry_over(const std::string& path, const RootSet& walked, const RootSet& kept,
                        const scan_state::ScanState& previous, platform::AtomicFile& out,
                        scan_state::ScanState& current) {
  std::int64_t carried = 0;
  manifest::ManifestRecord record;
  manifest::read_file(path, {}, [&](manifest::Line& line) {
    const auto size = manifest::whole_number(line.s);
    const auto mtime = manifest::whole_number(line.m);
    if (line.p.kind != manifest::Kind::text || !size || !mtime) return;
    if (!kept.holds(line.p.text) || walked.holds(line.p.text)) return;
    record.p = line.p.text;
    record.n = line.n.kind == manifest::Kind::text ? line.n.text
                                                   : std::string(last_component(record.p));
    record.e = line.e.kind == manifest::Kind::text ? line.e.text : std::string();
    record.s = *size;
    record.m = *mtime;
    record.t = line.t.text;
    if (record.t.empty()) record.t = virtual_summary(record.p, "." + record.e);
    out.write(manifest::manifest_record_line(record));
    if (const scan_state::StateEntry* entry =
            find_entry(previous, scan_state::path_key(record.p))) {
      put_entry(current, *entry);
    }
    ++carried;
  });
  return carried;
}

}  // namespace

std::string virtual_summary(std::string_view path, std::string_view ext) {
  const std::string_view folder = parent_folder(path);

  // Only the two innermost folder names are kept: they carry the words a user searches by,
  // and drive letters or server names carry none.
  std::string_view inner, outer;
  std::size_t begin = 0;
  while (begin <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", begin);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view piece = folder.substr(begin, end - begin);
    if (!piece.empty() && piece.back() != ':') {
      outer = inner;
      inner = piece;
    }
    begin = end + 1;
  }

  std::string context;
  if (inner.empty()) {
    context = "根目录";
  } else if (outer.empty()) {
    context = inner;
  } else {
    context.append(outer).append("／").append(inner);
  }

  std::string summary(type_name(ext));
  summary.append("，存放于「").append(context).append("」目录");
  return summary;
}

double round_half_even(double value, int decimals) {
  // to_chars with a precision renders the exact binary value correctly rounded, ties to even,
  // and unlike printf it ignores the locale and behaves the same in both builds' runtimes.
  // Parsing that text back gives the double nearest to the rounded decimal.
  char text[400];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc()) return value;
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

ScanResult scan(const std::vector<std::string>& given_roots, const std::string& out_path,
                const std::string& state_path, const LogFn& log, const ProgressFn& progress,
                bool quick, const std::vector<std::string>& excluded,
                const std::vector<std::string>& kept_roots) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> roots = distinct_roots(given_roots);
  std::vector<std::string> header_roots = roots;
  header_roots.insert(header_roots.end(), kept_roots.begin(), kept_roots.end());
  header_roots = distinct_roots(header_roots);
  ScanResult result;
  result.out = out_path;

  // Lookups go to the previous state only, so a file met twice through overlapping roots is
  // treated alike both times; the new state holds exactly the files of this scan.
  const scan_state::ScanState previous = scan_state::load_state(state_path);
  scan_state::ScanState current;
  current.entries.reserve(previous.entries.size());

  const std::string machine = base::get_machine_name();

  if (const std::string_view folder = parent_folder(out_path); !folder.empty()) {
    platform::create_dirs(std::string(folder));
  }
  // Written under a temporary name: if anything below throws (a write error, Ctrl+C, a failing
  // callback), the previous manifest stays in place and the temporary file is removed.
  platform::AtomicFile manifest(out_path);
  manifest.write(manifest::manifest_header_line(
      machine, platform::local_time_text(std::time(nullptr)), header_roots));

  FileWalk walk = iter_user_files(roots, log ? log : LogFn(print_line), excluded);
  WalkItem item;
  manifest::ManifestRecord record;
  while (walk.next(item)) {
    const auto size = static_cast<std::int64_t>(item.status.size);
    std::string key = scan_state::path_key(item.path);
    record.p = item.path;
    record.n = last_component(item.path);
    record.e = item.ext.substr(1);
    record.s = size;
    record.m = item.status.mtime;
    Snippet snippet =
        snippet_for(item, size, find_entry(previous, key), previous.version, quick, result);
    record.t = std::move(snippet.text);
    if (snippet.final) {
      put_entry(current, scan_state::StateEntry{std::move(key), item.status.mtime, size, record.t});
    }
    manifest.write(manifest::manifest_record_line(record));

    ++result.total;
    if (progress && result.total % PROGRESS_EVERY == 0) progress(result.total, record.p);
  }
  result.unlisted_folders = walk.unlisted_folders();
  if (!kept_roots.empty()) {
    result.kept = carry_over(out_path, RootSet(roots), RootSet(kept_roots), previous, manifest,
                             current);
  }
  // Only a scan that ran to its end replaces the state: after a failure or Ctrl+C the previous
  // state still describes the files whose snippets it holds. Both files are complete on disk
  // before either is renamed, and Ctrl+C is looked at only before the renames. Two renames
  // are never one step, so the state goes first: it is a cache whose every entry is checked
  // against its file's size and time, so a new state beside the old manifest (a kill between
  // the renames, a manifest that cannot be replaced) only serves the next scan sooner. A state
  // that cannot be replaced (a folder in its place) fails the scan before the manifest is
  // touched, so a failed scan never leaves a new manifest behind.
  if (const std::string_view folder = parent_folder(state_path); !folder.empty()) {
    platform::create_dirs(std::string(folder));
  }
  platform::AtomicFile state_file(state_path);
  write_state(state_file, current);
  manifest.finish();
  state_file.finish();
  base::check_interrupt();
  state_file.commit();
  manifest.commit();

  result.size_mb = round_half_even(static_cast<double>(manifest.bytes_written()) / 1048576.0, 2);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  result.sec = round_half_even(elapsed.count(), 1);
  return result;
}

}  // namespace scan
