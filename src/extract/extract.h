// Snippets from a document's own text, where that is cheap: which file types are read, by which
// reader, and since when their snippets are made as now.
#pragma once

#include <string>
#include <string_view>

#include "extract/snippet.h"

namespace extract {

// Whether the scan tries an extraction for this lower-case extension with its dot.
bool is_text_ext(std::string_view ext);

// The scan-state version (core/state.h) since which this extension's snippets are extracted as
// now. A snippet cached in an older state came from an older extraction and is read again.
int extraction_version(std::string_view ext);

// At most SNIPPET_LEN code points of the file's text, possibly empty. Never throws.
std::string extract_snippet(const std::string& path, std::string_view ext);

// The same for a document already in memory: what extract_snippet gives for a file holding
// `bytes` under this extension. Never throws.
std::string snippet_from_bytes(std::string_view bytes, std::string_view ext);

}  // namespace extract
