#include "page/payload.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "base/interrupt.h"
#include "base/unicode.h"
#include "formats/open_link.h"
#include "formats/page_payload.h"
#include "page/pack.h"
#include "page/vocabulary.h"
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
  DeflateWriter* deflate = nullptr;

  void put(std::string_view piece) { text.append(piece); }
  void put(char c) { text.push_back(c); }
  // The texts come from manifests already checked to be UTF-8, so only the characters JSON
  // requires are escaped, and runs between them are copied whole.
  void str(std::string_view value) {
    static constexpr char HEX[] = "0123456789abcdef";
    text.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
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
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
  }
  void key(std::string_view name) {
    str(name);
    put(':');
  }
  void maybe_flush() {
    if (deflate != nullptr && text.size() >= FLUSH_AT) {
      base::check_interrupt();  // compressing a large payload takes seconds
      deflate->write(text);
      text.clear();
    }
  }
};

struct MachineTotal {
  std::string name;
  std::string scanned_at;
  std::int64_t total = 0;
};

// What the payload says of all rows, gathered while the rows go by one at a time, so that no
// record has to be kept once its row is written.
class RowFigures {
 public:
  // The row of a record of the machine `machine` (its index in machines()).
  PageRow add(const Record& record, std::uint32_t machine) {
    const std::string_view folder = row_folder(record.p);
    auto dir = dir_index_.find(folder);
    if (dir == dir_index_.end()) {
      // A deque keeps its strings in place, so the map's views stay valid.
      dirs_.emplace_back(folder);
      dir = dir_index_.emplace(dirs_.back(), static_cast<std::uint32_t>(dirs_.size() - 1)).first;
    }
    const auto [ext, added] = ext_index_.try_emplace(record.e, ext_counts_.size());
    if (added) ext_counts_.push_back({record.e, 0});
    ++ext_counts_[ext->second].second;
    if (record.m > 0) {
      const std::optional<int> year = platform::local_year(record.m);
      if (year && *year >= 1000 && *year <= 9999) ++years_[*year];
    }
    const std::int64_t s = record.s;
    if ((s > 0 && size_ > INT64_MAX - s) || (s < 0 && size_ < INT64_MIN - s)) {
      throw std::runtime_error("文件大小的总和超出了可表示的范围");
    }
    size_ += s;
    ++rows_;
    ++machines_[machine].total;

    PageRow row;
    row.dir = dir->second;
    row.name = row_name(record);
    row.ext = record.e;
    row.size = record.s;
    row.mtime = record.m;
    row.snippet = row_snippet(record.t);
    row.machine = machine;
    return row;
  }

  std::uint32_t add_machine(std::string name, std::string scanned_at) {
    machines_.push_back({std::move(name), std::move(scanned_at), 0});
    return static_cast<std::uint32_t>(machines_.size() - 1);
  }

  const std::vector<MachineTotal>& machines() const { return machines_; }
  const std::deque<std::string>& dirs() const { return dirs_; }
  std::int64_t rows() const { return rows_; }
  std::int64_t size() const { return size_; }

  // Extensions by number of records, highest first; ties keep the order of first appearance.
  std::vector<std::pair<std::string, std::int64_t>> top_exts() const {
    auto counts = ext_counts_;
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (counts.size() > TOP_EXTS) counts.resize(TOP_EXTS);
    return counts;
  }

  // Records per local calendar year, latest year first. Times the system cannot convert, and
  // years that do not fit four digits, are left out.
  std::vector<std::pair<int, std::int64_t>> years() const {
    std::vector<std::pair<int, std::int64_t>> out(years_.begin(), years_.end());
    if (out.size() > YEARS) out.resize(YEARS);
    return out;
  }

 private:
  std::deque<std::string> dirs_;  // every folder once, in the order of first use
  std::unordered_map<std::string_view, std::uint32_t> dir_index_;
  std::vector<std::pair<std::string, std::int64_t>> ext_counts_;
  std::unordered_map<std::string, std::size_t> ext_index_;
  std::map<int, std::int64_t, std::greater<>> years_;
  std::int64_t size_ = 0;
  std::int64_t rows_ = 0;
  std::vector<MachineTotal> machines_;
};

// Every record of every feed through `each`, machines without records left out.
void feed_rows(const std::vector<MachineFeed>& feeds, RowFigures& figures,
               const std::function<void(const PageRow&)>& each) {
  for (const MachineFeed& feed : feeds) {
    base::check_interrupt();
    std::optional<std::uint32_t> machine;
    feed.records([&](const Record& record) {
      if (!machine) machine = figures.add_machine(feed.name, feed.scanned_at);
      each(figures.add(record, *machine));
    });
  }
}

std::vector<MachineFeed> feeds_of(const std::vector<MachineRecords>& machines) {
  std::vector<MachineFeed> feeds;
  for (const MachineRecords& machine : machines) {
    feeds.push_back({machine.name, machine.scanned_at,
                     [&machine](const std::function<void(const Record&)>& each) {
                       for (const Record& record : machine.records) each(record);
                     }});
  }
  return feeds;
}

void write_string_list(JsonOut& out, const std::vector<std::string>& list) {
  out.put('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.put(',');
    out.str(list[i]);
  }
  out.put(']');
}

// One row a line: the page parses the rows in batches of whole lines while the rest is still
// being decompressed.
void write_row(JsonOut& out, const PageRow& row, bool first) {
  if (!first) out.put(",\n");
  out.put('[');
  // In the columns' order, whatever it is: the page reads each value by its column's name.
  for (std::size_t column = 0; column < page_payload::COLUMN_COUNT; ++column) {
    if (column) out.put(',');
    switch (static_cast<page_payload::Column>(column)) {
      case page_payload::COL_DIR: out.num(row.dir); break;
      case page_payload::COL_NAME: out.str(row.name); break;
      case page_payload::COL_EXT: out.str(row.ext); break;
      case page_payload::COL_SIZE: out.num(row.size); break;
      case page_payload::COL_MTIME: out.num(row.mtime); break;
      case page_payload::COL_SNIPPET: out.str(row.snippet); break;
      case page_payload::COL_MACHINE: out.num(row.machine); break;
      case page_payload::COLUMN_COUNT: break;
    }
  }
  out.put(']');
  out.maybe_flush();
}

// The rows go first, into `rows`; the text before them depends on every row.
void write_rows(JsonOut& rows, const std::vector<MachineFeed>& feeds, RowFigures& figures) {
  bool first = true;
  feed_rows(feeds, figures, [&](const PageRow& row) {
    write_row(rows, row, first);
    first = false;
  });
}

// Everything but the rows, so that the page can search the rows it has while the others are
// still coming: the head needs every row's folder and figures, so it is written after them.
void write_head(JsonOut& out, const RowFigures& figures, std::string_view title,
                const CustomCats& custom, std::string_view built_at,
                LocalMachine local = LocalMachine::first, bool open_links = false) {
  namespace head = page_payload::head;
  out.put('{');
  out.key(head::TITLE);
  out.any_str(title);
  out.put(",");
  if (local != LocalMachine::first) {
    out.key(head::NO_LOCAL);
    out.put("true,");
    if (local == LocalMachine::served) {
      out.key(head::SERVED);
      out.put("true,");
    }
  } else if (open_links) {
    out.key(head::OPEN_LINKS);
    out.put('{');
    out.key(head::OPEN_LINK_FILE);
    out.any_str(open_link::OPEN_PREFIX);
    out.put(',');
    out.key(head::OPEN_LINK_FOLDER);
    out.any_str(open_link::FOLDER_PREFIX);
    out.put("},");
  }
  out.key(head::MACHINES);
  out.put('[');
  const auto& machines = figures.machines();
  for (std::size_t i = 0; i < machines.size(); ++i) {
    if (i) out.put(',');
    out.put('{');
    out.key(head::MACHINE_NAME);
    out.any_str(machines[i].name);
    out.put(',');
    out.key(head::MACHINE_SCANNED_AT);
    out.any_str(machines[i].scanned_at);
    out.put(',');
    out.key(head::MACHINE_TOTAL);
    out.num(machines[i].total);
    out.put('}');
  }
  out.put("],");
  out.key(head::TOTAL);
  out.num(figures.rows());
  out.put(',');
  out.key(head::SIZE);
  out.num(figures.size());
  out.put(',');
  out.key(head::DIRS);
  out.put('[');
  bool first = true;
  for (const std::string& dir : figures.dirs()) {
    if (!first) out.put(',');
    first = false;
    out.str(dir);
    out.maybe_flush();
  }
  out.put("],");
  out.key(head::SYNONYMS);
  out.put('[');
  const auto& groups = synonym_groups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i) out.put(',');
    write_string_list(out, groups[i]);
  }
  out.put("],");
  out.key(head::STOP_WORDS);
  write_string_list(out, stop_words());
  out.put(',');
  out.key(head::CATEGORIES);
  out.put('[');
  const std::vector<Category> cats = load_cats(custom);
  for (std::size_t i = 0; i < cats.size(); ++i) {
    if (i) out.put(',');
    out.put('[');
    out.any_str(cats[i].name);
    out.put(',');
    out.put('[');
    for (std::size_t k = 0; k < cats[i].keywords.size(); ++k) {
      if (k) out.put(',');
      out.any_str(cats[i].keywords[k]);
    }
    out.put(']');
    out.put(']');
  }
  out.put("],");
  out.key(head::TOP_EXTS);
  out.put('[');
  const auto exts = figures.top_exts();
  for (std::size_t i = 0; i < exts.size(); ++i) {
    if (i) out.put(',');
    out.put('[');
    out.str(exts[i].first.empty() ? page_payload::NO_EXT : std::string_view(exts[i].first));
    out.put(',');
    out.num(exts[i].second);
    out.put(']');
  }
  out.put("],");
  out.key(head::YEARS);
  out.put('[');
  const auto years = figures.years();
  for (std::size_t i = 0; i < years.size(); ++i) {
    if (i) out.put(',');
    out.put('[');
    out.str(std::to_string(years[i].first));
    out.put(',');
    out.num(years[i].second);
    out.put(']');
  }
  out.put("],");
  out.key(head::BUILT_AT);
  out.any_str(built_at);
  out.put(',');
  out.key(head::ROWS);
  out.put("[\n");
}

// After the last row, which thus ends in a line break like every other.
constexpr std::string_view TAIL = "\n]}";

}  // namespace

std::string_view row_folder(std::string_view p) {
  const std::size_t cut = p.rfind('\\');
  return cut == std::string_view::npos ? std::string_view() : p.substr(0, cut);
}

std::string_view row_name(const Record& record) {
  if (!record.n.empty()) return record.n;
  const std::string_view p = record.p;
  const std::size_t cut = p.rfind('\\');
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

std::string_view row_snippet(std::string_view t) { return first_chars(t, SNIPPET_CHARS); }

Compacted _compact_multi(const std::vector<MachineRecords>& machines) {
  Compacted out;
  RowFigures figures;
  feed_rows(feeds_of(machines), figures, [&out](const PageRow& row) { out.rows.push_back(row); });
  out.dirs.assign(figures.dirs().begin(), figures.dirs().end());
  return out;
}

std::string payload_json(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at) {
  RowFigures figures;
  JsonOut rows;
  write_rows(rows, feeds_of(machines), figures);
  JsonOut out;
  write_head(out, figures, title, custom, built_at);
  out.put(rows.text);
  out.put(TAIL);
  return std::move(out.text);
}

std::string gzip_payload(const std::vector<MachineFeed>& feeds, std::string_view title,
                         const CustomCats& custom, std::string_view built_at, LocalMachine local,
                         bool open_links) {
  const unsigned threads = DeflateWriter::hardware_threads();
  // The rows are deflated as they are made; the head, which needs every row's folder and
  // figures, is deflated afterwards and placed before them.
  RowFigures figures;
  DeflateWriter rows_deflate(GZIP_LEVEL, threads);
  JsonOut rows;
  rows.deflate = &rows_deflate;
  write_rows(rows, feeds, figures);
  if (figures.rows() == 0 && local != LocalMachine::served) throw std::runtime_error("清单里没有数据");
  rows_deflate.write(rows.text);
  DeflateWriter::Part rows_part = rows_deflate.finish(Last::no);

  DeflateWriter head_deflate(GZIP_LEVEL, threads);
  JsonOut head;
  head.deflate = &head_deflate;
  write_head(head, figures, title, custom, built_at, local, open_links);
  head_deflate.write(head.text);
  DeflateWriter::Part head_part = head_deflate.finish(Last::no);

  DeflateWriter tail_deflate(GZIP_LEVEL, /*threads=*/1, rows_part.window);
  tail_deflate.write(TAIL);
  std::vector<DeflateWriter::Part> parts;
  parts.push_back(std::move(head_part));
  parts.push_back(std::move(rows_part));
  parts.push_back(tail_deflate.finish(Last::yes));
  return gzip_member(parts);
}

std::string gzip_payload(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at) {
  return gzip_payload(feeds_of(machines), title, custom, built_at);
}

std::string pack_payload(const std::vector<MachineRecords>& machines, std::string_view title,
                         const CustomCats& custom, std::string_view built_at) {
  return base64(gzip_payload(machines, title, custom, built_at));
}

}  // namespace offline
