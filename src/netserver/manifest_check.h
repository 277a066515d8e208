// Whether uploaded bytes are a manifest that the page builder can read: a header line naming the
// machine, then one record per line. Checked before anything is stored, so that one bad upload
// can never stop the page of every other machine from being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netserver {

enum class ManifestVerdict { ok, invalid, line_too_long };

struct ManifestCheck {
  ManifestVerdict verdict = ManifestVerdict::invalid;
  std::string machine;      // from the header line
  std::uint64_t rows = 0;   // record lines
  std::string problem;      // for the reply: which line and what is wrong with it
};

inline constexpr std::size_t MAX_MACHINE_NAME_BYTES = 200;

// Lines end in LF or CR LF; the last line may lack its end. The header is a JSON object with a
// non-empty text "machine" (at most MAX_MACHINE_NAME_BYTES, no control characters) and no "p";
// every further line is a JSON object whose "p" is text, whose "n", "e" and "t" are text when
// present and whose "s" and "m" are whole numbers when present. Nesting deeper than a few levels
// and lines over `max_line` bytes are refused.
ManifestCheck check_manifest(std::string_view bytes, std::size_t max_line);

}  // namespace netserver
