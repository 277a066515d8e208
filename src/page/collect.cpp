#include "page/collect.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "base/paths.h"
#include "base/unicode.h"
#include "formats/manifest.h"
#include "formats/manifest_reader.h"
#include "formats/own_files.h"
#include "platform/file_names.h"
#include "platform/platform.h"
#include "scan/scan.h"

namespace offline {
namespace {

std::string_view base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// One pass, left to right, like a plain text replace.
std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = text.find(piece, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at));
    at = hit + piece.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string machine_from_file_name(std::string_view path) {
  std::string name = remove_all(remove_all(base_name(path), own_files::MANIFEST_PREFIX),
                                own_files::MANIFEST_SUFFIX);
  return name.empty() ? "未知电脑" : name;
}

// The file part of a record's path: after the last backslash, as the page splits it.
std::string_view base_name_backslash(std::string_view p) {
  const std::size_t cut = p.rfind('\\');
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// A copy sized to the text: a million records keep no spare capacity.
std::string text_or_empty(const manifest::Value& value, std::uint8_t odd_bit, std::uint8_t& odd) {
  if (value.kind == manifest::Kind::text) return value.text;
  if (value.kind != manifest::Kind::missing && value.kind != manifest::Kind::null) odd |= odd_bit;
  return {};
}

void add_damage(Damage& damage, std::uint64_t lines, std::uint64_t first_line) {
  if (lines == 0) return;
  if (damage.lines == 0 || first_line < damage.first_line) damage.first_line = first_line;
  damage.lines += lines;
}

// Nothing for a record whose size or time has no whole number: it is counted as damage.
std::optional<Record> make_record(const manifest::Line& line, Damage& damage) {
  Record record;
  record.p = text_or_empty(line.p, ODD_P, record.odd);
  record.e = text_or_empty(line.e, ODD_E, record.odd);
  record.t = text_or_empty(line.t, ODD_T, record.odd);
  // A name that repeats the end of the path adds nothing to the row; not keeping it saves a
  // string per record.
  if (line.n.kind == manifest::Kind::text && line.n.text != base_name_backslash(record.p)) {
    record.n = line.n.text;
  }
  const std::pair<const manifest::Value*, std::int64_t*> numbers[] = {{&line.s, &record.s},
                                                                      {&line.m, &record.m}};
  for (const auto& [value, out] : numbers) {
    const auto whole = manifest::whole_number(*value);
    if (!whole) {
      add_damage(damage, 1, line.number);
      return std::nullopt;
    }
    *out = *whole;
  }
  return record;
}

const std::string UNREADABLE = "无法读取清单文件：";

}  // namespace

std::vector<std::string> collect_manifests(const std::optional<std::string>& inbox_dir,
                                           const std::optional<std::string>& own_manifest,
                                           std::vector<std::string>* notes) {
  std::vector<std::string> paths;
  if (inbox_dir && !inbox_dir->empty() && platform::is_directory(*inbox_dir)) {
    std::vector<platform::DirEntry> entries;
    platform::list_dir(*inbox_dir, entries);
    for (const platform::DirEntry& entry : entries) {
      if (!own_files::is_manifest_name(entry.name, platform::file_names_ignore_case())) continue;
      std::string path = platform::join_path(*inbox_dir, entry.name);
      // A pipe would hang the reading and a device would never end; a folder is no manifest.
      // Each is passed over with a word, so the build goes on with the real manifests.
      bool regular = entry.kind == platform::EntryKind::file;
      if (entry.kind == platform::EntryKind::file_link) {
        const auto target = platform::file_status(path);
        regular = target && target->regular;
      }
      if (regular) {
        paths.push_back(std::move(path));
      } else if (notes != nullptr) {
        notes->push_back("[跳过] 不是普通文件：" + path);
      }
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(paths.begin(), paths.end());
  }
  if (own_manifest && !own_manifest->empty()) {
    const auto own = platform::file_status(*own_manifest);
    if (own && own->regular) {
      const std::string own_key = base::same_file_key(*own_manifest);
      std::erase_if(paths,
                    [&own_key](const std::string& p) { return base::same_file_key(p) == own_key; });
      paths.insert(paths.begin(), *own_manifest);
    }
  }
  return paths;
}

namespace {

enum class Extent { header, whole };

// The one reading of a manifest. Fills `out` except its records, which go to `each` as they
// are made (none when only the header is wanted). False when the file cannot be opened or a
// read fails part-way; the records before the failure have gone to `each` all the same.
bool read_manifest(const std::string& path, Extent extent, LoadedManifest& out,
                   const std::function<void(Record&&)>& each) {
  manifest::ReadOptions options;
  options.header_only = extent == Extent::header;
  manifest::Reading reading = manifest::read_file(path, options, [&](manifest::Line& line) {
    if (std::optional<Record> record = make_record(line, out.damage)) each(std::move(*record));
  });
  add_damage(out.damage, reading.damaged_lines, reading.first_damaged_line);
  out.machine = reading.machine.empty() ? machine_from_file_name(path) : std::move(reading.machine);
  out.scanned_at = std::move(reading.scanned_at);
  return reading.failure != manifest::Failure::unreadable;
}

}  // namespace

std::string damage_note(const std::string& path, const Damage& damage) {
  if (damage.lines == 0) return "";
  return "[跳过] 清单 " + path + " 里有 " + std::to_string(damage.lines) +
         " 行已损坏（第一处在第 " + std::to_string(damage.first_line) +
         " 行），这些行没有计入离线页";
}

LoadedManifest _load_manifest(const std::string& path) {
  LoadedManifest out;
  const bool read = read_manifest(path, Extent::whole, out, [&out](Record&& record) {
    out.records.push_back(std::move(record));
  });
  if (!read) throw std::runtime_error(UNREADABLE + path);
  if (out.records.size() < out.records.capacity() / 2) out.records.shrink_to_fit();
  return out;
}

void SnippetFiller::fill(Record& record) {
  if (stopped_) return;
  if (record.odd & ODD_T) {
    stopped_ = true;
    return;
  }
  if (!unicode::strip(record.t).empty()) return;
  if (record.odd & (ODD_P | ODD_E)) {
    stopped_ = true;
    return;
  }
  record.t = scan::virtual_summary(record.p, "." + unicode::lower(record.e));
}

void fill_snippets(std::vector<Record>& records) {
  SnippetFiller filler;
  for (Record& record : records) filler.fill(record);
}

namespace {

std::string same_machine_note(const std::string& machine, const std::string& kept,
                              std::size_t kept_count, const std::string& dropped,
                              std::size_t dropped_count) {
  return "同名电脑「" + machine + "」有多份清单，只用记录多的一份：保留 " + kept + "（" +
         std::to_string(kept_count) + " 条），不用 " + dropped + "（" +
         std::to_string(dropped_count) + " 条）";
}

}  // namespace

std::vector<KeptManifest> kept_manifests(const std::vector<std::string>& paths,
                                         std::vector<std::string>* notes) {
  if (paths.empty()) throw std::runtime_error("找不到任何清单文件（manifest-*.jsonl）");

  std::vector<LoadedManifest> heads(paths.size());
  std::vector<bool> readable(paths.size());
  std::unordered_map<std::string, std::size_t> manifests_of;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    readable[i] = read_manifest(paths[i], Extent::header, heads[i], [](Record&&) {});
    // One manifest that cannot be read costs only itself: the page is built from the others.
    if (!readable[i]) {
      if (notes != nullptr) notes->push_back("[跳过] " + UNREADABLE + paths[i]);
      continue;
    }
    ++manifests_of[heads[i].machine];
  }
  // Only where two manifests name one machine do the record counts decide anything; those are
  // counted, and a manifest of its own machine is taken as it comes (an empty one is passed
  // over by whoever streams it, as it would be here).
  std::vector<std::size_t> counts(paths.size(), 1);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!readable[i]) counts[i] = 0;
    if (!readable[i] || manifests_of[heads[i].machine] < 2) continue;
    LoadedManifest counted;
    std::size_t n = 0;
    read_manifest(paths[i], Extent::whole, counted, [&n](Record&&) { ++n; });
    counts[i] = n;
  }

  std::vector<KeptManifest> kept;
  std::vector<std::size_t> kept_counts;
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (counts[i] == 0) continue;
    const std::string& name = heads[i].machine;
    const auto known = position.find(name);
    // Of two manifests of one machine the larger wins and keeps the first one's place.
    // Machines restored from one disk image share a name, so the user is told which file lost.
    if (known != position.end()) {
      const std::size_t at = known->second;
      const bool replaces = counts[i] > kept_counts[at];
      if (notes != nullptr) {
        notes->push_back(replaces ? same_machine_note(name, paths[i], counts[i], kept[at].path,
                                                      kept_counts[at])
                                  : same_machine_note(name, kept[at].path, kept_counts[at],
                                                      paths[i], counts[i]));
      }
      if (!replaces) continue;
      kept[at] = {paths[i], name, heads[i].scanned_at};
      kept_counts[at] = counts[i];
      continue;
    }
    position.emplace(name, kept.size());
    kept.push_back({paths[i], name, heads[i].scanned_at});
    kept_counts.push_back(counts[i]);
  }
  return kept;
}

std::string for_each_record(const std::string& path, const std::function<void(Record&)>& each) {
  LoadedManifest info;
  SnippetFiller filler;
  const bool read = read_manifest(path, Extent::whole, info, [&](Record&& record) {
    filler.fill(record);
    each(record);
  });
  // A file that fails part-way keeps the records read before the failure.
  if (!read) return "[跳过] " + UNREADABLE + path;
  return damage_note(path, info.damage);
}

std::vector<MachineRecords> merge_manifests(const std::vector<std::string>& paths,
                                            std::vector<std::string>* notes) {
  std::vector<MachineRecords> merged;
  for (const KeptManifest& manifest : kept_manifests(paths, notes)) {
    LoadedManifest loaded = _load_manifest(manifest.path);
    if (loaded.records.empty()) continue;
    fill_snippets(loaded.records);
    if (notes != nullptr) {
      if (std::string note = damage_note(manifest.path, loaded.damage); !note.empty()) {
        notes->push_back(std::move(note));
      }
    }
    merged.push_back({manifest.machine, std::move(loaded.scanned_at), std::move(loaded.records)});
  }
  if (merged.empty()) throw std::runtime_error("清单里没有数据");
  return merged;
}

}  // namespace offline
