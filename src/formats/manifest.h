// The manifest's lines, byte for byte, as this program writes them (formats/manifest_reader.h
// reads them). The format is fixed (other machines' builders and the server read it), so the
// lines are written by hand rather than through a JSON library whose spacing and escaping we do
// not control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace manifest {

struct ManifestRecord {
  std::string p;       // full path, backslashes
  std::string n;       // file name, the last component of p
  std::string e;       // extension, lower case, without its dot
  std::int64_t s = 0;  // size in bytes
  std::int64_t m = 0;  // modification time, whole seconds since the epoch
  std::string t;       // snippet: never empty, no tab, CR or LF
};

// Appends `text` as a JSON string literal: only '"', '\' and control characters are escaped,
// everything else (U+007F and all non-ASCII text included) is written as raw UTF-8.
void append_json_string(std::string& out, std::string_view text);

// {"machine": ..., "scanned_at": ..., "roots": [...], "tool": "quorrin 1.3"} and CR LF.
std::string manifest_header_line(std::string_view machine, std::string_view scanned_at,
                                 const std::vector<std::string>& roots);

// {"p": ..., "n": ..., "e": ..., "s": ..., "m": ..., "t": ...} and CR LF.
std::string manifest_record_line(const ManifestRecord& record);

}  // namespace manifest
