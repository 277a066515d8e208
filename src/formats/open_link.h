// The links by which the offline page asks this program to open one of this machine's files:
// "qingluan:open?p=<path>" opens it with its program, "qingluan:folder?p=<path>" shows it in its
// folder. The path is UTF-8, every byte outside [A-Za-z0-9-_.~] written as %XX, as the page's
// encodeURIComponent writes it. The page learns the two prefixes from its payload, so only this
// header and the handler know the form.
#pragma once

#include <string_view>

namespace open_link {

inline constexpr std::string_view SCHEME = "qingluan";
inline constexpr std::string_view OPEN_PREFIX = "qingluan:open?p=";
inline constexpr std::string_view FOLDER_PREFIX = "qingluan:folder?p=";

}  // namespace open_link
