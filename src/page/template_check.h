// The check of the page template's script that the build runs once on the joined template, and
// the page builder on a template a caller gives. Needs nothing but the standard library, so the
// build's own template tool links it without the rest of the program.
#pragma once

#include <string_view>

namespace offline {

// Fails (std::runtime_error) on a template whose script would leave the page blank in the
// browser: no script section, unbalanced braces, or object keys that begin with a digit.
void _sanity_check_js(std::string_view page_template);

}  // namespace offline
