// Text recovery from files whose structure we do not parse: legacy Office and WPS binaries, PDF
// and RTF. Each extractor turns the first MAX_TEXT_FILE bytes into text in the encodings such
// files commonly hold and keeps only the runs that look like human writing. The caller joins the
// runs with one space and collapses and cuts the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document.h"
#include "extract/snippet.h"

namespace extract {

inline constexpr std::size_t DEFAULT_MIN_RUN = 6;
inline constexpr std::size_t OLE_MIN_RUN = 8;  // binaries hold many short accidental runs
inline constexpr std::size_t PDF_MIN_RUN = 6;
inline constexpr std::size_t RTF_MIN_RUN = 6;

// Total bytes that inflation may produce for one PDF, counting streams that later fail. A small
// stream can inflate to gigabytes; past this budget inflation stops, so memory and time stay
// bounded by a few times the read limit.
inline constexpr std::uint64_t PDF_INFLATE_BUDGET = 4 * MAX_TEXT_FILE;

// The runs of UTF-8 `text` that look like writing: maximal stretches of at least `min_len` run
// characters, trimmed of U+0020 and U+3000, of whose visible characters at least 70 % are
// letters, digits or common punctuation. Invalid UTF-8 sequences are skipped. In order of
// occurrence; never fails.
std::vector<std::string> _clean_runs(std::string_view text, std::size_t min_len = DEFAULT_MIN_RUN);

// The extractors read the file's first MAX_TEXT_FILE bytes and throw std::runtime_error when it
// cannot be opened or read. A file without recoverable text gives an empty list.
std::vector<std::string> _ole_text(const std::string& path);
std::vector<std::string> _pdf_text(const std::string& path);
std::vector<std::string> _rtf_text(const std::string& path);

// The same on bytes already read; these never fail.
std::vector<std::string> _ole_text_from_bytes(std::string_view bytes);
std::vector<std::string> _pdf_text_from_bytes(std::string_view bytes);
std::vector<std::string> _rtf_text_from_bytes(std::string_view bytes);

// The snippet of those runs, joined by one space: the fallbacks of the formats' own readers, and
// for PDF the only reader. nullopt when the file cannot be read.
std::optional<std::string> ole_recovery_snippet(Document& document);
std::optional<std::string> pdf_recovery_snippet(Document& document);
std::optional<std::string> rtf_recovery_snippet(Document& document);

}  // namespace extract
