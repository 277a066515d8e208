#include "platform/url_scheme.h"

namespace platform {

// The Linux build serves development and tests: its page keeps plain file links.

bool url_scheme_is_current(std::string_view, std::string_view) { return false; }

bool register_url_scheme(std::string_view, std::string_view, std::string_view) { return false; }

bool unregister_url_scheme(std::string_view) { return true; }

bool open_with_its_program(const std::string&) { return false; }

bool show_in_its_folder(const std::string&) { return false; }

}  // namespace platform
