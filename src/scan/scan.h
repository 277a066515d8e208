// The scan driver: one walk over the roots becomes this machine's manifest, with a snippet for
// every file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

struct ScanResult {
  std::int64_t total = 0;   // records written
  std::int64_t parsed = 0;  // files whose text extraction was attempted
  std::int64_t unreadable = 0;  // files whose text could not be read (locked, gone): read next time
  std::int64_t kept = 0;    // records carried over from the previous manifest (see kept_roots)
  std::int64_t unlisted_folders = 0;  // folders that could not be listed: their files are missing
  double sec = 0;           // rounded to one decimal
  std::string out;          // the manifest path
  double size_mb = 0;       // manifest bytes / 1048576, rounded to two decimals
};

using LogFn = std::function<void(const std::string&)>;
using ProgressFn = std::function<void(std::int64_t count, const std::string& path)>;

// Walks `roots` (each place once: see distinct_roots) and writes the manifest to `out_path`.
// Files whose size and time match the scan state at `state_path` keep their cached snippet;
// the state is rewritten only when the scan completes; it never holds a summary in place of a
// text that was not read (in quick mode, or from a file that could not be opened), so the next
// full scan reads those files. Both files go through temporary files, so a failed or
// interrupted scan leaves the previous manifest as it was; the state, replaced first, may then
// be the new one, which is as good a cache for the next scan. `progress` is called every 500
// records with the count and the path of the last one. Throws on write failures; throws
// base::Interrupted (base/interrupt.h) when Ctrl+C was pressed. In quick mode nothing is
// parsed. Paths in `excluded` (the program's own files) are never recorded.
//
// Records of the previous manifest at `out_path` that lie under `kept_roots` but under none of
// `roots` are carried over, with their state entries: the parts of the machine that this scan
// does not walk (folders left out of a scan of chosen folders, a disk not plugged in) keep
// their last records. The header names the roots walked and the roots kept.
ScanResult scan(const std::vector<std::string>& roots, const std::string& out_path,
                const std::string& state_path, const LogFn& log, const ProgressFn& progress,
                bool quick, const std::vector<std::string>& excluded = {},
                const std::vector<std::string>& kept_roots = {});

// "{type}，存放于「{context}」目录" for a path and a lower-case extension with its dot.
std::string virtual_summary(std::string_view path, std::string_view ext);

// `value` rounded to `decimals` places, an exact tie of the stored double going to the even
// digit (2.675 gives 2.67, 0.125 gives 0.12): how ScanResult's sec and size_mb are rounded.
double round_half_even(double value, int decimals);

}  // namespace scan
