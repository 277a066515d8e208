/*
 * Turns the records of several machines into one JSON object, returned as plain text, as gzip data
 * or as base64 of that gzip. All three go through write_payload, which first builds the folder
 * table and the summary counts and then writes into a JsonOut. With a compressor attached, the
 * text leaves in pieces while the rows are written, and gzip_payload hands over the rest. Folder
 * indexes are matched to records by position alone, so folder_table and the loops that make rows
 * must walk machines and records in the same order.
 */
#include "export_offline/payload.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "core/interrupt.h"
#include "core/unicode.h"
#include "export_offline/pack.h"
#include "export_offline/vocabulary.h"
#include "platform/localtime.h"

namespace offline {
namespace {

constexpr std::size_t TOP_EXTS = 10;
constexpr std::size_t YEARS = 16;
constexpr int GZIP_LEVEL = 6;
constexpr std::size_t FLUSH_AT = 1 << 20;  // bytes of JSON handed to the compressor at a time

// The first `count` code points of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls on the
    // start of the first character too many: for "aéb" and a count of 2, that is 'b' at byte 3, so
    // the two bytes of 'é' stay together.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) {
      return text.substr(0, i);
    }
  }
  return text;
}

// JSON text written into a buffer that, when a compressor is attached, is handed over in large
// pieces as it grows.
struct JsonOut {
  std::string text;
  // Null keeps the whole JSON in `text`; otherwise the writer must outlive this object.
  GzipWriter* gzip = nullptr;

  void put(std::string_view piece) { text.append(piece); }
  void put(char c) { text.push_back(c); }
  // The texts come from manifests already checked to be UTF-8, so only the characters JSON
  // requires are escaped, and runs between them are copied whole.
  void str(std::string_view value) {
    static constexpr char HEX[] = "0123456789abcdef";
    text.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Compared as a signed char, a byte from 0x80 up would be negative, fall below 0x20 and be
      // escaped as a control character.
      const auto c = static_cast<unsigned char>(value[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      text.append(value.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"': text.append("\\\""); break;
        case '\\': text.append("\\\\"); break;
        case '\b': text.append("\\b"); break;
        case '\t': text.append("\\t"); break;
        case '\n': text.append("\\n"); break;
        case '\f': text.append("\\f"); break;
        case '\r': text.append("\\r"); break;
        default:
          // The remaining control characters: 0x1F gives the digits 1 and f after the two zeros.
          text.append("\\u00");
          text.push_back(HEX[c >> 4]);
          text.push_back(HEX[c & 0xF]);
      }
    }
    text.append(value.substr(run));
    text.push_back('"');
  }
  // Texts that did not come out of a checked manifest (settings, title, host name).
  void any_str(std::string_view value) {
    if (unicode::valid_utf8(value)) {
      str(value);
    } else {
      str(unicode::sanitize_utf8(value));
    }
  }
  void num(std::int64_t value) {
    // The longest value, the lowest 64-bit integer, takes 20 characters, so the conversion cannot
    // run out of room and its error code is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
  }
  void key(std::string_view name) {
    str(name);
    put(':');
  }
  // Text below the threshold stays in the buffer, so whoever attached the compressor must write
  // the remainder once the JSON is complete.
  void maybe_flush() {
    if (gzip != nullptr && text.size() >= FLUSH_AT) {
      core::check_interrupt();  // compressing a large payload takes seconds
      gzip->write(text);
      text.clear();
    }
  }
};

struct Counted {
  // A view into the records' text, so a Counted must not outlive them.
  std::string_view value;
  std::int64_t count;
};

// Extensions by number of records, highest first; ties keep the order of first appearance.
std::vector<Counted> top_exts(const std::vector<MachineRecords>& machines) {
  std::vector<Counted> counts;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const MachineRecords& machine : machines) {
    for (const Record& record : machine.records) {
      // A new extension is given the position its entry is about to take in `counts`; a known one
      // keeps its position.
      const auto [it, added] = index.try_emplace(record.e, counts.size());
      if (added) counts.push_back({record.e, 0});
      ++counts[it->second].count;
    }
  }
  // Sorting moves the entries, so the positions in `index` are of no use from here on.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const Counted& a, const Counted& b) { return a.count > b.count; });
  if (counts.size() > TOP_EXTS) counts.resize(TOP_EXTS);
  return counts;
}

// Records per local calendar year, latest year first. Times the system cannot convert, and
// years that do not fit four digits, are left out.
std::vector<std::pair<int, std::int64_t>> year_counts(const std::vector<MachineRecords>& machines) {
  std::map<int, std::int64_t, std::greater<>> counts;
  for (const MachineRecords& machine : machines) {
    for (const Record& record : machine.records) {
      // Records left out here still appear in the rows and the total, so the year counts may add
      // up to less than the total.
      if (record.m <= 0) continue;
      const std::optional<int> year = platform::local_year(record.m);
      if (year && *year >= 1000 && *year <= 9999) ++counts[*year];
    }
  }
  std::vector<std::pair<int, std::int64_t>> out(counts.begin(), counts.end());
  // The map runs from the latest year down, so the cut drops the oldest years.
  if (out.size() > YEARS) out.resize(YEARS);
  return out;
}

std::int64_t total_size(const std::vector<MachineRecords>& machines) {
  std::int64_t sum = 0;
  for (const MachineRecords& machine : machines) {
    for (const Record& record : machine.records) {
      const std::int64_t s = record.s;
      // Tested before adding, because signed overflow is undefined. With sum at INT64_MAX - 5, a
      // size of 5 still fits exactly and a size of 6 throws.
      if ((s > 0 && sum > INT64_MAX - s) || (s < 0 && sum < INT64_MIN - s)) {
        throw std::runtime_error("文件大小的总和超出了可表示的范围");
      }
      sum += s;
    }
  }
  return sum;
}

std::string_view file_part(std::string_view p) {
  const std::size_t cut = p.rfind('\\');
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// The separator goes to neither part: "C:\a\b.txt" gives "C:\a" here and "b.txt" from file_part.
// Without a backslash the folder is empty and the whole path is the file name.
std::string_view folder_part(std::string_view p) {
  const std::size_t cut = p.rfind('\\');
  return cut == std::string_view::npos ? std::string_view() : p.substr(0, cut);
}

// The folder index of every record in merged order, filling `dirs` in the order of first use.
// Only this index is kept per record: the rows themselves are made on the fly while the JSON
// is written, so a million rows never stand in memory beside their records.
std::vector<std::uint32_t> folder_table(const std::vector<MachineRecords>& machines,
                                        std::vector<std::string>& dirs) {
  std::size_t total = 0;
  for (const MachineRecords& machine : machines) {
    // One machine with a number error stops the whole export. write_payload calls this first, so
    // nothing has been written by then.
    if (!machine.number_error.empty()) throw std::runtime_error(machine.number_error);
    total += machine.records.size();
  }
  std::vector<std::uint32_t> dir_of;
  dir_of.reserve(total);
  // Keys are views into the records' paths, which outlive the map.
  std::unordered_map<std::string_view, std::uint32_t> index;
  for (const MachineRecords& machine : machines) {
    core::check_interrupt();
    for (const Record& record : machine.records) {
      const std::string_view folder = folder_part(record.p);
      // The next free index is the current length of `dirs`. Folders A, B, A give the indexes 0,
      // 1, 0 and the table A, B.
      const auto [it, added] = index.try_emplace(folder, static_cast<std::uint32_t>(dirs.size()));
      if (added) dirs.emplace_back(folder);
      dir_of.push_back(it->second);
    }
  }
  return dir_of;
}

PageRow page_row(const Record& record, std::uint32_t dir, std::uint32_t machine) {
  PageRow row;
  row.dir = dir;
  // When n is empty, the name is cut from the end of the path instead.
  row.name = record.n.empty() ? file_part(record.p) : std::string_view(record.n);
  row.ext = record.e;
  row.size = record.s;
  row.mtime = record.m;
  row.snippet = first_chars(record.t, SNIPPET_CHARS);
  row.machine = machine;
  return row;
}

// Entries go through str unchecked, so the list must already be valid UTF-8.
void write_string_list(JsonOut& out, const std::vector<std::string>& list) {
  out.put('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.put(',');
    out.str(list[i]);
  }
  out.put(']');
}

void write_payload(JsonOut& out, const std::vector<MachineRecords>& machines,
                   std::string_view title, const CustomCats& custom, std::string_view built_at) {
  std::vector<std::string> dirs;
  // Everything that can reject the records' numbers runs before the first brace, so a number error
  // or an overflowing size sum throws before the compressor has been given any text.
  const std::vector<std::uint32_t> dir_of = folder_table(machines, dirs);
  const std::vector<Counted> exts = top_exts(machines);
  const std::vector<std::pair<int, std::int64_t>> years = year_counts(machines);
  const std::int64_t size = total_size(machines);

  out.put('{');
  out.key("title");
  out.any_str(title);
  out.put(",");
  out.key("machines");
  out.put('[');
  for (std::size_t i = 0; i < machines.size(); ++i) {
    if (i) out.put(',');
    out.put('{');
    out.key("name");
    out.any_str(machines[i].name);
    out.put(',');
    out.key("scanned_at");
    out.any_str(machines[i].scanned_at);
    out.put(',');
    out.key("total");
    out.num(static_cast<std::int64_t>(machines[i].records.size()));
    out.put('}');
  }
  out.put("],");
  out.key("total");
  out.num(static_cast<std::int64_t>(dir_of.size()));
  out.put(',');
  out.key("size");
  out.num(size);
  out.put(',');
  out.key("dirs");
  // There is no flush inside this list: the whole folder table waits in the buffer until the first
  // row has been written.
  write_string_list(out, dirs);
  out.put(',');
  out.key("rows");
  out.put('[');
  // Runs on across machines, as `dir_of` is one merged list: after a first machine with 3 records,
  // the second starts at dir_of[3].
  std::size_t k = 0;
  for (std::size_t mi = 0; mi < machines.size(); ++mi) {
    for (const Record& record : machines[mi].records) {
      const PageRow row = page_row(record, dir_of[k], static_cast<std::uint32_t>(mi));
      // Zero only for the very first row, which gets no comma. The step must come after dir_of[k]
      // has been read above.
      if (k++) out.put(',');
      // Rows are arrays without keys to save space, so a value is known by its position alone;
      // changing the order changes the format for whatever reads it.
      out.put('[');
      out.num(row.dir);
      out.put(',');
      out.str(row.name);
      out.put(',');
      out.str(row.ext);
      out.put(',');
      out.num(row.size);
      out.put(',');
      out.num(row.mtime);
      out.put(',');
      out.str(row.snippet);
      out.put(',');
      out.num(row.machine);
      out.put(']');
      out.maybe_flush();
    }
  }
  out.put("],");
  out.key("syn");
  out.put('[');
  const auto& groups = synonym_groups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i) out.put(',');
    write_string_list(out, groups[i]);
  }
  out.put("],");
  out.key("stop");
  write_string_list(out, stop_words());
  out.put(',');
  out.key("cats");
  out.put('[');
  const std::vector<Category> cats = load_cats(custom);
  for (std::size_t i = 0; i < cats.size(); ++i) {
    if (i) out.put(',');
    out.put('[');
    // Custom categories can bring in text that no manifest check has seen, hence any_str for names
    // and keywords.
    out.any_str(cats[i].name);
    out.put(',');
    out.put('[');
    // This k hides the row counter above, which is finished with by now.
    for (std::size_t k = 0; k < cats[i].keywords.size(); ++k) {
      if (k) out.put(',');
      out.any_str(cats[i].keywords[k]);
    }
    out.put(']');
    out.put(']');
  }
  out.put("],");
  out.key("top_exts");
  out.put('[');
  for (std::size_t i = 0; i < exts.size(); ++i) {
    if (i) out.put(',');
    out.put('[');
    // Records without an extension are counted under the empty string and get this label.
    out.str(exts[i].value.empty() ? "无" : exts[i].value);
    out.put(',');
    out.num(exts[i].count);
    out.put(']');
  }
  out.put("],");
  out.key("years");
  out.put('[');
  for (std::size_t i = 0; i < years.size(); ++i) {
    if (i) out.put(',');
    out.put('[');
    // The year is written as a string and its count as a number, as in ["2024",17].
    out.str(std::to_string(years[i].first));
    out.put(',');
    out.num(years[i].second);
    out.put(']');
  }
  out.put("],");
  out.key("built_at");
  out.any_str(built_at);
  out.put('}');
}

}  // namespace

// Keeps all rows in memory, using the same folder_table and page_row as the JSON, so indexes and
// row contents agree with it.
Compacted _compact_multi(const std::vector<MachineRecords>& machines) {
  Compacted out;
  const std::vector<std::uint32_t> dir_of = folder_table(machines, out.dirs);
  out.rows.reserve(dir_of.size());
  std::size_t k = 0;
  for (std::size_t mi = 0; mi < machines.size(); ++mi) {
    for (const Record& record : machines[mi].records) {
      out.rows.push_back(page_row(record, dir_of[k++], static_cast<std::uint32_t>(mi)));
    }
  }
  return out;
}

std::string payload_json(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at) {
  JsonOut out;
  write_payload(out, machines, title, custom, built_at);
  // A member is not moved implicitly on return; without std::move the whole JSON would be copied.
  return std::move(out.text);
}

std::string gzip_payload(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at) {
  GzipWriter gzip(GZIP_LEVEL);
  JsonOut out;
  out.gzip = &gzip;
  write_payload(out, machines, title, custom, built_at);
  // Hands over what came after the last flush, including the sections behind the rows. A payload
  // that never reached the threshold is written here in full, and this must come before finish.
  gzip.write(out.text);
  return gzip.finish();
}

// Base64 turns 3 bytes into 4 characters, so the result is about a third larger than the gzip
// data.
std::string pack_payload(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at) {
  return base64(gzip_payload(machines, title, custom, built_at));
}

}  // namespace offline
