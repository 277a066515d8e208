#include "scan/recorded_files.h"

#include <algorithm>
#include <array>

namespace scan {
namespace {

// Both tables are kept sorted so that a lookup is a binary search over a few dozen constant
// strings: no allocation, no hashing, no static initialisation order to worry about.

constexpr std::array<std::string_view, 61> USER_EXTS = {
    ".7z",   ".accdb", ".ai",   ".avi",  ".bmp",  ".caj",  ".cdr",  ".csv",  ".doc",
    ".docm", ".docx", ".dot",  ".dotm", ".dotx", ".dps",  ".dwg",  ".epub", ".et",
    ".ged",  ".heic", ".htm",  ".html", ".jpeg", ".jpg",  ".kdh",  ".md",   ".mdb",
    ".mkv",  ".mobi", ".mov",  ".mp3",  ".mp4",  ".nh",   ".ofd",  ".pdf",  ".png",
    ".pot",  ".potx", ".pps",  ".ppsx", ".ppt",  ".pptm", ".pptx", ".psd",  ".rar",
    ".rtf",  ".tif",  ".tiff", ".txt",  ".wav",  ".webp", ".wma",  ".wmv",  ".wps",
    ".xls",  ".xlsm", ".xlsx", ".xlt",  ".xltm", ".xltx", ".zip",
};

// System, program, cache and chat-client folders: large, rarely holding the user's own
// documents, and expensive to walk. The "$" and "." names are also caught by the walk's prefix
// rule; they stay here so that the list reads as the complete vocabulary.
constexpr std::array<std::string_view, 51> SKIP_DIR_NAMES = {
    "$recycle.bin",
    "$windows.~bt",
    "$windows.~ws",
    ".cache",
    ".git",
    ".thumbnails",
    ".venv",
    "__pycache__",
    "all users",
    "amd",
    "appdata",
    "application data",
    "code",
    "cursor",
    "default user",
    "dingtalk",
    "documents and settings",
    "download cache",
    "drivers",
    "found.000",
    "found.001",
    "imagefiles",
    "installer",
    "intel",
    "jetbrains",
    "local settings",
    "logs",
    "msocache",
    "node_modules",
    "nvidia",
    "packages",
    "perflogs",
    "program files",
    "program files (x86)",
    "programdata",
    "qq",
    "recovery",
    "recycled",
    "recycler",
    "system volume information",
    "temp",
    "thumbnails",
    "tim",
    "tmp",
    "venv",
    "wechat",
    "weixin",
    "windows",
    "windows.old",
    "windsurf",
    "wps cloud",
};

template <std::size_t N>
constexpr bool strictly_sorted(const std::array<std::string_view, N>& table) {
  return std::adjacent_find(table.begin(), table.end(),
                            [](std::string_view a, std::string_view b) { return !(a < b); }) ==
         table.end();
}

static_assert(strictly_sorted(USER_EXTS), "USER_EXTS must stay sorted for binary search");
static_assert(strictly_sorted(SKIP_DIR_NAMES), "SKIP_DIR_NAMES must stay sorted for binary search");

}  // namespace

bool is_user_ext(std::string_view ext) {
  return std::binary_search(USER_EXTS.begin(), USER_EXTS.end(), ext);
}

bool is_skip_dir_name(std::string_view name) {
  return std::binary_search(SKIP_DIR_NAMES.begin(), SKIP_DIR_NAMES.end(), name);
}

}  // namespace scan
