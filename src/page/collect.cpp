#include "page/collect.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/line_reader.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "formats/manifest.h"
#include "formats/own_files.h"
#include "platform/file_names.h"
#include "platform/platform.h"
#include "scan/scan.h"

namespace offline {
namespace {

using json = nlohmann::json;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// ---- collecting ----

// ---- reading ----

enum class Kind : std::uint8_t { missing, null, boolean, integer, unsigned_integer, floating,
                                 text, array, object };

struct Slot {
  Kind kind = Kind::missing;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
};

// The members of one line that the builder uses. Filled by a SAX pass, so a line costs no
// document tree: a manifest of a million lines is read without a million small maps.
struct Line {
  bool is_object = false;
  Slot p, n, e, t, s, m, machine, scanned_at;

  void clear() {
    is_object = false;
    for (Slot* slot : {&p, &n, &e, &t, &s, &m, &machine, &scanned_at}) {
      slot->kind = Kind::missing;
      slot->text.clear();
    }
  }
};

class LineSax {
 public:
  explicit LineSax(Line& line) : line_(line) {}

  bool null() { return set(Kind::null); }
  bool boolean(bool value) {
    if (Slot* slot = set_slot(Kind::boolean)) slot->boolean = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    if (Slot* slot = set_slot(Kind::integer)) slot->integer = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (Slot* slot = set_slot(Kind::unsigned_integer)) slot->unsigned_integer = value;
    return true;
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    if (Slot* slot = set_slot(Kind::floating)) slot->floating = value;
    return true;
  }
  bool string(json::string_t& value) {
    // Copied, not moved: the reader keeps its buffer and the slot reuses its own.
    if (Slot* slot = set_slot(Kind::text)) slot->text.assign(value);
    return true;
  }
  bool binary(json::binary_t&) { return set(Kind::null); }
  bool start_object(std::size_t) {
    if (depth_ == 0) line_.is_object = true;
    set(Kind::object);
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    set(Kind::array);
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(json::string_t& name) {
    if (depth_ == 1) target_ = pick(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  Slot* pick(std::string_view name) {
    if (name.size() == 1) {
      switch (name[0]) {
        case 'p': return &line_.p;
        case 'n': return &line_.n;
        case 'e': return &line_.e;
        case 't': return &line_.t;
        case 's': return &line_.s;
        case 'm': return &line_.m;
        default: return nullptr;
      }
    }
    if (name == "machine") return &line_.machine;
    if (name == "scanned_at") return &line_.scanned_at;
    return nullptr;
  }

  // Only values standing directly in the top-level object are kept; a repeated key keeps its
  // last value, as JSON readers do.
  Slot* set_slot(Kind kind) {
    if (depth_ != 1 || target_ == nullptr) return nullptr;
    Slot* slot = target_;
    target_ = nullptr;
    slot->kind = kind;
    slot->text.clear();
    return slot;
  }
  bool set(Kind kind) {
    set_slot(kind);
    return true;
  }

  Line& line_;
  int depth_ = 0;
  Slot* target_ = nullptr;
};

bool parse_line(std::string_view text, Line& line) {
  line.clear();
  // The JSON reader would skip a byte-order mark; a line that carries one is not JSON.
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) return false;
  LineSax sax(line);
  return json::sax_parse(text.data(), text.data() + text.size(), &sax,
                         nlohmann::detail::input_format_t::json, /*strict=*/true) &&
         line.is_object;
}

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

// "12", " -7 ", "1_000", "１２": the forms of a whole decimal number in text.
std::optional<std::int64_t> parse_whole_text(std::string_view text) {
  const std::u32string chars = unicode::to_u32(unicode::strip(text));
  std::size_t i = 0;
  bool negative = false;
  if (i < chars.size() && (chars[i] == U'+' || chars[i] == U'-')) {
    negative = chars[i] == U'-';
    ++i;
  }
  if (i == chars.size()) return std::nullopt;
  // Accumulated as a negative number, whose range includes the lowest int64.
  std::int64_t value = 0;
  bool last_was_digit = false;
  for (; i < chars.size(); ++i) {
    if (chars[i] == U'_') {
      if (!last_was_digit || i + 1 == chars.size()) return std::nullopt;
      last_was_digit = false;
      continue;
    }
    const int digit = unicode::decimal_value(chars[i]);
    if (digit < 0) return std::nullopt;
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
    last_was_digit = true;
  }
  if (!last_was_digit) return std::nullopt;
  if (negative) return value;
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

std::string shown_value(const Slot& slot) {
  switch (slot.kind) {
    case Kind::null: return "null";
    case Kind::array: return "数组";
    case Kind::object: return "对象";
    case Kind::unsigned_integer: return std::to_string(slot.unsigned_integer);
    case Kind::floating: return json(slot.floating).dump();
    case Kind::text: {
      std::string shown;
      // Long texts are cut; the escaping keeps control characters off the console.
      const std::u32string chars = unicode::to_u32(slot.text);
      manifest::append_json_string(
          shown, unicode::to_utf8(std::u32string_view(chars).substr(0, 40)) +
                     (chars.size() > 40 ? "…" : ""));
      return shown;
    }
    default: return "";
  }
}

// The whole number a manifest's size or time stands for: whole numbers as they are, fractions
// cut toward zero, texts of whole decimal numbers, true and false as 1 and 0, missing as 0.
std::optional<std::int64_t> whole_number(const Slot& slot) {
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  switch (slot.kind) {
    case Kind::missing: return 0;
    case Kind::boolean: return slot.boolean ? 1 : 0;
    case Kind::integer: return slot.integer;
    case Kind::unsigned_integer:
      if (slot.unsigned_integer > static_cast<std::uint64_t>(
                                      std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(slot.unsigned_integer);
    case Kind::floating: {
      const double cut = std::trunc(slot.floating);
      if (!(cut >= -LIMIT && cut < LIMIT)) return std::nullopt;
      return static_cast<std::int64_t>(cut);
    }
    case Kind::text: return parse_whole_text(slot.text);
    default: return std::nullopt;
  }
}

// The file part of a record's path: after the last backslash, as the page splits it.
std::string_view base_name_backslash(std::string_view p) {
  const std::size_t cut = p.rfind('\\');
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// A copy sized to the text: a million records keep no spare capacity.
std::string text_or_empty(const Slot& slot, std::uint8_t odd_bit, std::uint8_t& odd) {
  if (slot.kind == Kind::text) return slot.text;
  if (slot.kind != Kind::missing && slot.kind != Kind::null) odd |= odd_bit;
  return {};
}

Record make_record(const Line& line, const std::string& path, std::string& number_error) {
  Record record;
  record.p = text_or_empty(line.p, ODD_P, record.odd);
  record.e = text_or_empty(line.e, ODD_E, record.odd);
  record.t = text_or_empty(line.t, ODD_T, record.odd);
  // A name that repeats the end of the path adds nothing to the row; not keeping it saves a
  // string per record.
  if (line.n.kind == Kind::text && line.n.text != base_name_backslash(record.p)) {
    record.n = line.n.text;
  }
  const std::pair<const Slot*, std::int64_t*> numbers[] = {{&line.s, &record.s}, {&line.m, &record.m}};
  for (const auto& [slot, out] : numbers) {
    if (const auto value = whole_number(*slot)) {
      *out = *value;
    } else if (number_error.empty()) {
      std::string p_shown;
      manifest::append_json_string(p_shown, record.p);
      number_error = "清单 " + path + " 里的记录 " + p_shown + " 的" +
                     (slot == &line.s ? "大小（s）" : "修改时间（m）") +
                     "不是整数：" + shown_value(*slot);
    }
  }
  return record;
}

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
// are made (none when only the header is wanted).
void read_manifest(const std::string& path, Extent extent, LoadedManifest& out,
                   const std::function<void(Record&&)>& each) {
  base::LineReader reader(manifest::MAX_MANIFEST_LINE);
  if (!reader.open(path)) throw std::runtime_error("无法读取清单文件：" + path);

  bool seen_first = false;
  Line line;
  std::string_view raw;
  for (;;) {
    const base::LineReader::Next next = reader.next(raw);
    if (next == base::LineReader::Next::end) break;
    if (next == base::LineReader::Next::error) {
      throw std::runtime_error("无法读取清单文件：" + path);
    }
    // A line past the bound is damage like a line that is no JSON: it is passed over.
    if (next == base::LineReader::Next::too_long) continue;
    if (!unicode::valid_utf8(raw)) {
      throw std::runtime_error("清单文件不是有效的 UTF-8 文本：" + path);
    }
    const std::string_view stripped = unicode::strip(raw);
    if (stripped.empty() || !parse_line(stripped, line)) continue;
    if (!seen_first) {
      seen_first = true;
      if (line.machine.kind != Kind::missing && line.p.kind == Kind::missing) {
        if (line.machine.kind == Kind::text) out.machine = std::move(line.machine.text);
        if (line.scanned_at.kind == Kind::text) out.scanned_at = std::move(line.scanned_at.text);
        if (extent == Extent::header) break;
        continue;
      }
      if (extent == Extent::header) break;
    }
    if (line.p.kind == Kind::missing) continue;
    each(make_record(line, path, out.number_error));
  }
  if (out.machine.empty()) out.machine = machine_from_file_name(path);
}

}  // namespace

LoadedManifest _load_manifest(const std::string& path) {
  LoadedManifest out;
  read_manifest(path, Extent::whole, out, [&out](Record&& record) { out.records.push_back(std::move(record)); });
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
  std::unordered_map<std::string, std::size_t> manifests_of;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    read_manifest(paths[i], Extent::header, heads[i], [](Record&&) {});
    ++manifests_of[heads[i].machine];
  }
  // Only where two manifests name one machine do the record counts decide anything; those are
  // counted, and a manifest of its own machine is taken as it comes (an empty one is passed
  // over by whoever streams it, as it would be here).
  std::vector<std::size_t> counts(paths.size(), 1);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (manifests_of[heads[i].machine] < 2) continue;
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
  read_manifest(path, Extent::whole, info, [&](Record&& record) {
    filler.fill(record);
    each(record);
  });
  return info.number_error;
}

std::vector<MachineRecords> merge_manifests(const std::vector<std::string>& paths,
                                            std::vector<std::string>* notes) {
  std::vector<MachineRecords> merged;
  for (const KeptManifest& manifest : kept_manifests(paths, notes)) {
    LoadedManifest loaded = _load_manifest(manifest.path);
    if (loaded.records.empty()) continue;
    fill_snippets(loaded.records);
    merged.push_back({manifest.machine, std::move(loaded.scanned_at), std::move(loaded.records),
                      std::move(loaded.number_error)});
  }
  if (merged.empty()) throw std::runtime_error("清单里没有数据");
  return merged;
}

}  // namespace offline
