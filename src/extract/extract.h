// Snippets from a document's own text, where that is cheap: which file types are read, by which
// reader, and since when their snippets are made as now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/snippet.h"

namespace extract {

// Whether files with this lower-case extension (with its dot) have text that is read.
bool is_text_ext(std::string_view ext);

// Whether a file of this extension and size is read at all: a text type, and at most
// MAX_TEXT_FILE bytes unless its reader reads large documents in pieces.
bool reads(std::string_view ext, std::uint64_t size);

// The scan-state version (formats/scan_state.h) since which the snippets of files with this
// extension and size are extracted as now. A snippet cached in an older state came from an older
// extraction and is read again.
int extraction_version(std::string_view ext, std::uint64_t size);

// At most SNIPPET_LEN code points of the file's text, possibly empty. Never throws.
std::string extract_snippet(const std::string& path, std::string_view ext);

// The same, but nothing when the file could not be read (see Document::unreadable): then the
// empty text says nothing of the file, and a later scan should try again.
std::optional<std::string> read_snippet(const std::string& path, std::string_view ext);

// How a file's snippet came about, for "--explain": each reader tried, in order, with what it
// gave and the reasons it noted, in the user's words; then the snippet.
struct Explanation {
  std::vector<std::string> steps;
  std::string snippet;      // as extract_snippet gives it
  bool unreadable = false;  // as for read_snippet: the file could not be read
};
Explanation explain_file(const std::string& path, std::string_view ext);

// The same for a document already in memory: what extract_snippet gives for a file holding
// `bytes` under this extension. Never throws.
std::string snippet_from_bytes(std::string_view bytes, std::string_view ext);

}  // namespace extract
