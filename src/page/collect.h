// Finding the manifests of this and other machines, reading them leniently, and merging them
// into one list with one entry per machine: the input of the page payload.
#pragma once

#include <cstdint>
#include <functional>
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

// The lines of one manifest passed over as damage: lines that are not UTF-8, no JSON object or
// longer than the bound, and records whose size or time is no whole number. Each costs its own
// line only, so one copy cut short or edited by hand never keeps the rest from the page.
struct Damage {
  std::uint64_t lines = 0;
  std::uint64_t first_line = 0;  // the number of the first damaged line, from 1
};

struct LoadedManifest {
  std::string machine;     // never empty: from the header, else from the file name
  std::string scanned_at;  // "" when the header lacks it
  std::vector<Record> records;
  Damage damage;
};

struct MachineRecords {
  std::string name;
  std::string scanned_at;
  std::vector<Record> records;
};

// The line for the user that names a manifest's damage once; "" when there is none.
std::string damage_note(const std::string& path, const Damage& damage);

// The manifest paths to merge: own_manifest first when it is an existing regular file, then
// the inbox's "manifest-*.jsonl" regular files (also behind links) in code-point order,
// without a second copy of the own manifest. Absent or empty arguments are skipped; never
// fails. Inbox entries that match the name but are pipes, devices or the like are left out,
// each with a line for the user in `notes` when given.
std::vector<std::string> collect_manifests(const std::optional<std::string>& inbox_dir,
                                           const std::optional<std::string>& own_manifest,
                                           std::vector<std::string>* notes = nullptr);

// Reads one manifest as a stream, by the lenient policy of formats/manifest_reader.h. Throws
// std::runtime_error when the file cannot be read, base::Interrupted on Ctrl+C.
LoadedManifest _load_manifest(const std::string& path);

// Gives every record whose snippet is blank the virtual summary of its path and type. A record
// whose t, p or e has an unexpected type ends the filling for the rest of the list.
void fill_snippets(std::vector<Record>& records);

// fill_snippets one record at a time, for records that are never held as a list.
class SnippetFiller {
 public:
  void fill(Record& record);

 private:
  bool stopped_ = false;
};

struct KeptManifest {
  std::string path;
  std::string machine;
  std::string scanned_at;
};

// The manifests merge_manifests uses, in its order, without holding their records: only the
// manifests of a machine named by more than one are read whole, to count their records. A
// manifest that cannot be read is left out with a line in `notes`; other notes and failures as
// merge_manifests. A manifest without records may still be listed when its machine has no
// other, and is then to be passed over by the reader.
std::vector<KeptManifest> kept_manifests(const std::vector<std::string>& paths,
                                         std::vector<std::string>* notes = nullptr);

// Streams one manifest's records, snippets filled as by fill_snippets, to `each`. Returns the
// line for the user about what could not be read (see damage_note; a file that cannot be opened
// or fails part-way is named too), "" when the whole file was read. Throws base::Interrupted.
std::string for_each_record(const std::string& path, const std::function<void(Record&)>& each);

// _load_manifest for each path of collect_manifests, one entry per machine name (a later
// manifest of the same machine replaces the entry only when it has more records). Each such
// meeting of two manifests puts one line naming the file kept and the file not used into
// `notes` when given. Throws std::runtime_error when there is no path or no manifest holds a
// record.
std::vector<MachineRecords> merge_manifests(const std::vector<std::string>& paths,
                                            std::vector<std::string>* notes = nullptr);

}  // namespace offline
