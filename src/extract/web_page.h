// Saved web pages (.htm .html): the text of the body, without code, style sheets or tags.
#pragma once

#include <optional>
#include <string>

#include "extract/document.h"

namespace extract {

std::optional<std::string> web_page_snippet(Document& document);

}  // namespace extract
