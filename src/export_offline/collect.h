// Finding the manifests of this and other machines, reading them leniently, and merging them
// into one list with one entry per machine: the input of the page payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace offline {

// One manifest record, reduced to what the page uses. Texts that are missing, null or not text
// in the file are empty here; sizes and times are already whole numbers.
struct Record {
  std::string p;  // full path
  std::string n;  // file name, kept only when it differs from the part of p after its last "\"
  std::string e;  // extension as written (lower case, no dot)
  std::string t;  // snippet
  std::int64_t s = 0;
  std::int64_t m = 0;
  std::uint8_t odd = 0;  // ODD_* bits: values of a type the manifest format never writes
};

inline constexpr std::uint8_t ODD_P = 1;
inline constexpr std::uint8_t ODD_E = 2;
inline constexpr std::uint8_t ODD_T = 4;

struct LoadedManifest {
  std::string machine;     // never empty: from the header, else from the file name
  std::string scanned_at;  // "" when the header lacks it
  std::vector<Record> records;
  // The first size or time that cannot be made a whole number, as the message that fails the
  // build once this manifest is kept; empty when there is none.
  std::string number_error;
};

struct MachineRecords {
  std::string name;
  std::string scanned_at;
  std::vector<Record> records;
  std::string number_error;  // as in LoadedManifest
};

// The manifest paths to merge: own_manifest first when it is an existing file, then the
// inbox's "manifest-*.jsonl" entries in code-point order, without a second copy of the own
// manifest. Absent or empty arguments are skipped; never fails.
std::vector<std::string> collect_manifests(const std::optional<std::string>& inbox_dir,
                                           const std::optional<std::string>& own_manifest);

// Reads one manifest: lines that are not JSON objects are skipped; the first object holding
// "machine" and no "p" is the header; every other object holding "p" is a record. Throws
// std::runtime_error when the file cannot be read or is not UTF-8.
LoadedManifest _load_manifest(const std::string& path);

// Gives every record whose snippet is blank the virtual summary of its path and type. A record
// whose t, p or e has an unexpected type ends the filling for the rest of the list.
void fill_snippets(std::vector<Record>& records);

// _load_manifest for each path of collect_manifests, one entry per machine name (a later
// manifest of the same machine replaces the entry only when it has more records). Throws
// std::runtime_error when there is no path or no manifest holds a record.
std::vector<MachineRecords> merge_manifests(const std::vector<std::string>& paths);

}  // namespace offline
