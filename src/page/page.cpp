#include "page/page.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/paths.h"
#include "formats/own_files.h"
#include "page/collect.h"
#include "page/pack.h"
#include "page/payload.h"
#include "page/template.h"
#include "page/template_check.h"
#include "platform/platform.h"

namespace offline {
namespace {

constexpr std::string_view DATA_MARK = "__DATA__";
constexpr std::string_view TITLE_MARK = "__TITLE__";

// Template text with the platform's line ends (a CR LF already in the template stays one).
void put_text(platform::AtomicFile& file, std::string_view text) {
  const std::string_view line_end = platform::native_line_end();
  if (line_end == "\n") {
    file.write(text);
    return;
  }
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find('\n', at)) != std::string_view::npos; at = hit + 1) {
    std::size_t end = hit;
    if (end > at && text[end - 1] == '\r') --end;
    file.write(text.substr(at, end - at));
    file.write(line_end);
  }
  file.write(text.substr(at));
}

// The Base64 text of the gzip member in pieces. When the placeholder stands in a script element
// of its own, that element and the rest of its line (the call that reads it) are repeated once
// per piece: a browser runs each element as it arrives, so the page unpacks the first pieces
// while it still reads the rest, where one string literal of tens of megabytes costs more to
// parse than all the unpacking after it. The first piece is small, so the first rows are shown
// early, and each next one twice as long up to MAX_PIECE_CHARS, so that no element holds more
// unpacking than fits between two chances for the browser to paint. `element` is the text of
// the repeated part before and after the placeholder, both empty when there is none.
constexpr std::size_t FIRST_PIECE_CHARS = 64 << 10;
constexpr std::size_t MAX_PIECE_CHARS = 256 << 10;

struct Around {
  std::string_view before, after;
};

void put_base64(platform::AtomicFile& file, std::string_view compressed, Around element) {
  const bool split = !element.before.empty();
  std::size_t chars = FIRST_PIECE_CHARS;
  for (std::size_t at = 0; at < compressed.size();) {
    // Whole triples, so that each piece decodes alone.
    const std::size_t bytes = split ? chars / 4 * 3 : compressed.size();
    if (at > 0) {
      put_text(file, element.after);
      put_text(file, "\n");
      put_text(file, element.before);
    }
    file.write(base64(compressed.substr(at, bytes)));
    at += bytes;
    chars = std::min(chars * 2, MAX_PIECE_CHARS);
  }
}

// The script element that holds the placeholder at `mark`, from its opening tag to the end of
// its line, around the placeholder; nothing when that is the page script (the first one), which
// must stay whole.
Around element_around(std::string_view page_template, std::size_t mark) {
  constexpr std::string_view OPEN = "<script", CLOSE = "</script>";
  const std::size_t open = page_template.rfind(OPEN, mark);
  if (open == std::string_view::npos || open == page_template.find(OPEN)) return {};
  const std::size_t closed_before = page_template.rfind(CLOSE, mark);
  if (closed_before != std::string_view::npos && closed_before > open) return {};
  const std::size_t after = mark + DATA_MARK.size();
  std::size_t line_end = std::min(page_template.find('\n', after), page_template.size());
  if (line_end > after && page_template[line_end - 1] == '\r') --line_end;
  if (page_template.substr(after, line_end - after).find(CLOSE) == std::string_view::npos) return {};
  return {page_template.substr(open, mark - open), page_template.substr(after, line_end - after)};
}

// Both placeholders in one pass, streamed into the file. Equivalent to filling __DATA__ first
// and __TITLE__ after: the payload holds only Base64 characters, so it can neither contain
// "__TITLE__" nor complete one with the text around it.
void write_page(platform::AtomicFile& file, std::string_view page_template,
                std::string_view compressed, std::string_view title) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t data = page_template.find(DATA_MARK, at);
    const std::size_t name = page_template.find(TITLE_MARK, at);
    const std::size_t hit = std::min(data, name);
    if (hit == std::string_view::npos) break;
    put_text(file, page_template.substr(at, hit - at));
    if (hit == data) {
      put_base64(file, compressed, element_around(page_template, hit));
      at = hit + DATA_MARK.size();
    } else {
      put_text(file, title);
      at = hit + TITLE_MARK.size();
    }
  }
  put_text(file, page_template.substr(at));
}

std::string now_text() {
  const auto now = std::chrono::system_clock::now();
  return platform::local_time_text(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

std::string output_folder(const PageRequest& request, const std::vector<std::string>& paths) {
  std::string folder;
  if (request.out_dir) {
    folder = *request.out_dir;
  } else if (request.inbox_dir) {
    folder = *request.inbox_dir;
  } else if (!paths.empty()) {
    folder = base::parent_path(base::parent_path(base::absolute_path(paths.front())));
  }
  return folder.empty() ? "." : folder;
}

}  // namespace

std::string build_offline_html(const PageRequest& request) {
  const std::vector<std::string> paths = collect_manifests(request.inbox_dir, request.manifest_path);
  std::vector<std::string> notes;
  std::vector<MachineFeed> feeds;
  // The served page holds no rows: it reads no manifest.
  const std::vector<KeptManifest> kept = request.local == LocalMachine::served
                                             ? std::vector<KeptManifest>()
                                             : kept_manifests(paths, &notes);
  for (const KeptManifest& manifest : kept) {
    feeds.push_back(
        {manifest.machine, manifest.scanned_at,
         [path = manifest.path, &request](const std::function<void(const Record&)>& each) {
           const std::string note = for_each_record(path, each);
           if (!note.empty() && request.note) request.note(note);
         }});
  }
  if (request.note) {
    for (const std::string& line : notes) request.note(line);
  }
  // Records stream from the manifests into the compressor; only the compressed payload is held.
  const std::string compressed =
      gzip_payload(feeds, request.title, request.cats, now_text(), request.local,
                   request.open_links);
  // The built-in template was checked when the program was built; one a caller gives is checked
  // here, before anything is written.
  if (request.page_template) _sanity_check_js(*request.page_template);
  const std::string_view page_template = request.page_template.value_or(offline::page_template());

  const std::string folder = output_folder(request, paths);
  platform::create_dirs(folder);
  const std::string path =
      platform::join_path(folder, request.title + std::string(own_files::PAGE_SUFFIX));
  platform::AtomicFile file(path);
  write_page(file, page_template, compressed, request.title);
  file.commit();
  return path;
}

}  // namespace offline
