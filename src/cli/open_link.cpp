#include "cli/open_link.h"

#include <algorithm>

#include "base/hex.h"
#include "base/unicode.h"
#include "formats/manifest_reader.h"
#include "formats/open_link.h"
#include "platform/platform.h"
#include "platform/url_scheme.h"
#include "scan/recorded_files.h"
#include "scan/walk.h"

namespace cli {
namespace {

// What the registered command adds after the executable's path; %1 is the link.
constexpr std::string_view HANDLER_ARGUMENTS = "--open-link \"%1\"";

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = base::hex_value(text[i + 1]);
    const int low = base::hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Characters no Windows file name holds; ':' is allowed only after the drive letter, since a
// colon further on names an alternate data stream of the file.
bool is_forbidden_in_name(char32_t c) {
  return c < 0x20 || c == 0x7F || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' ||
         c == U'|' || c == U'?' || c == U'*';
}

// A plain absolute path: "X:\" or "\\server\share\" and then names, none of them empty, "." or
// "..", none ending in a dot or a blank (which Windows drops, so that the name opened would not
// be the name checked), none holding a character Windows refuses.
bool is_plain_absolute(std::string_view path) {
  std::string_view rest;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    rest = path.substr(3);
  } else if (path.starts_with("\\\\")) {
    rest = path.substr(2);  // the server and the share are names like any other
    if (rest.starts_with("?\\") || rest.starts_with(".\\")) return false;  // device paths
    if (rest.find('\\') == std::string_view::npos) return false;
  } else {
    return false;
  }
  if (rest.empty()) return false;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find('\\', start), rest.size());
    const std::string_view name = rest.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
      return false;
    }
    for (char32_t c : unicode::to_u32(name)) {
      if (is_forbidden_in_name(c)) return false;
    }
    start = end + 1;
  }
  return true;
}

bool manifest_holds(const std::string& manifest_path, std::string_view path) {
  bool found = false;
  manifest::read_file(manifest_path, {}, [&](manifest::Line& record) {
    if (record.p.kind == manifest::Kind::text && record.p.text == path) found = true;
  });
  return found;
}

}  // namespace

std::optional<LinkRequest> read_open_link(std::string_view url) {
  LinkRequest request;
  std::string_view encoded;
  // Browsers may change the scheme's letter case; the rest is as the page wrote it.
  const auto starts = [&](std::string_view prefix) {
    return url.size() >= prefix.size() && unicode::lower(url.substr(0, prefix.size())) == prefix;
  };
  if (starts(open_link::OPEN_PREFIX)) {
    request.action = LinkAction::open;
    encoded = url.substr(open_link::OPEN_PREFIX.size());
  } else if (starts(open_link::FOLDER_PREFIX)) {
    request.action = LinkAction::folder;
    encoded = url.substr(open_link::FOLDER_PREFIX.size());
  } else {
    return std::nullopt;
  }
  std::optional<std::string> path = percent_decoded(encoded);
  if (!path || path->empty() || !unicode::valid_utf8(*path)) return std::nullopt;
  request.path = std::move(*path);
  return request;
}

std::string open_refusal(std::string_view path,
                         const std::function<bool(std::string_view)>& recorded) {
  const std::string shown = unicode::sanitize_utf8(path);
  if (!unicode::valid_utf8(path) || !is_plain_absolute(path)) {
    return "这不是一个本机文件的路径：" + shown;
  }
  const std::string name(path.substr(path.rfind('\\') + 1));
  const std::string ext = unicode::lower(scan::file_extension(name));
  if (ext.empty() || !scan::is_user_ext(ext)) {
    return "这种文件不从查询页打开（只打开文档、图片、音视频和压缩包）：" + shown;
  }
  if (!recorded(path)) return "本机的文件清单里没有这个文件，不打开：" + shown;
  return "";
}

RunEnd handle_open_link(std::string_view url, const std::string& manifest_path) {
  const std::optional<LinkRequest> request = read_open_link(url);
  if (!request) {
    say("  这个链接不是青鸾书匣查询页给的，不打开。", C().R);
    return pause_exit(1);
  }
  const std::string refusal = open_refusal(
      request->path, [&](std::string_view path) { return manifest_holds(manifest_path, path); });
  if (!refusal.empty()) {
    say("  " + refusal, C().R);
    return pause_exit(1);
  }
  const std::optional<platform::FileStatus> status = platform::file_status(request->path);
  if (!status || !status->regular) {
    say("  文件已经不在原处（可能被移走或删掉了）：" + request->path, C().R);
    say("  重新扫描后，查询页会换成新的位置。", C().D);
    return pause_exit(1);
  }
  const bool opened = request->action == LinkAction::open
                          ? platform::open_with_its_program(request->path)
                          : platform::show_in_its_folder(request->path);
  if (!opened) {
    say("  打不开：" + request->path, C().R);
    return pause_exit(1);
  }
  return {0};
}

bool keep_open_links(bool wanted) {
  if (!wanted) {
    platform::unregister_url_scheme(open_link::SCHEME);
    return false;
  }
  return platform::url_scheme_is_current(open_link::SCHEME, HANDLER_ARGUMENTS) ||
         platform::register_url_scheme(open_link::SCHEME, "青鸾书匣 打开文件", HANDLER_ARGUMENTS);
}

}  // namespace cli
