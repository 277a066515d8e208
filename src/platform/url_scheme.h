// A URL scheme of the current user's, by which a browser hands a link to this executable, and
// the two things such a link asks for: open a file with its program, show it in its folder.
// Only Windows has them; elsewhere nothing is registered and nothing opens.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether links of `scheme` run this executable, at its present path, with `arguments`.
bool url_scheme_is_current(std::string_view scheme, std::string_view arguments);

// Makes links of `scheme` run this executable with `arguments`, in which %1 stands for the
// link, for the current user only: no administrator rights are needed. False when the system
// refuses or has no such thing.
bool register_url_scheme(std::string_view scheme, std::string_view description,
                         std::string_view arguments);

// Removes what register_url_scheme wrote; true when nothing of it is left.
bool unregister_url_scheme(std::string_view scheme);

// Opens `path` with the program the system gives its type; false when it cannot.
bool open_with_its_program(const std::string& path);

// Opens the folder of `path` in the file manager with the file selected; false when it cannot.
bool show_in_its_folder(const std::string& path);

}  // namespace platform
