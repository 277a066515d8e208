#include "scan/recorded_files.h"

#include <algorithm>
#include <array>

namespace scan {
namespace {

// The table is kept sorted so that a lookup is a binary search over a few dozen constant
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

template <std::size_t N>
constexpr bool strictly_sorted(const std::array<std::string_view, N>& table) {
  return std::adjacent_find(table.begin(), table.end(),
                            [](std::string_view a, std::string_view b) { return !(a < b); }) ==
         table.end();
}

static_assert(strictly_sorted(USER_EXTS), "USER_EXTS must stay sorted for binary search");

}  // namespace

bool is_user_ext(std::string_view ext) {
  return std::binary_search(USER_EXTS.begin(), USER_EXTS.end(), ext);
}

}  // namespace scan
