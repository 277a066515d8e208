#include "formats/scan_state.h"

#include <charconv>
#include <limits>
#include <optional>

#include "base/unicode.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace scan_state {
namespace {

constexpr std::string_view VERSION_PREFIX = "#v=";
const std::string VERSION_LINE = std::string(VERSION_PREFIX) + std::to_string(STATE_VERSION);

std::string_view parent_folder(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

enum class NumberRead { ok, not_a_number, out_of_range };

// Adds the digits of `chars` (code units or code points) to a magnitude, refusing anything
// that is not a decimal digit of some script, as int() does.
template <typename Chars>
NumberRead read_magnitude(const Chars& chars, std::uint64_t& magnitude) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  bool overflow = false;
  magnitude = 0;
  for (const auto c : chars) {
    const int digit = unicode::decimal_value(static_cast<char32_t>(c));
    if (digit < 0) return NumberRead::not_a_number;
    const auto d = static_cast<std::uint64_t>(digit);
    if (magnitude > (MAX - d) / 10) {
      overflow = true;  // keep going: a later non-digit still makes it no number at all
    } else {
      magnitude = magnitude * 10 + d;
    }
  }
  return overflow ? NumberRead::out_of_range : NumberRead::ok;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A whole number: blanks around it, an optional sign, one or more decimal digits. A digit may be
// of any script (full-width １２ reads as 12), so a file touched by a Chinese input method still
// reads.
NumberRead read_whole_number(std::string_view text, std::int64_t& value) {
  text = unicode::strip(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return NumberRead::not_a_number;

  std::uint64_t magnitude = 0;
  // The driver writes ASCII digits; decoding is needed only for other scripts.
  const NumberRead read = is_ascii(text) ? read_magnitude(text, magnitude)
                                         : read_magnitude(unicode::to_u32(text), magnitude);
  if (read != NumberRead::ok) return read;

  constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > MAX + (negative ? 1 : 0)) return NumberRead::out_of_range;
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return NumberRead::ok;
}

// The version a version line names, when this build can read that version.
std::optional<int> known_version(std::string_view line) {
  for (int version = OLDEST_STATE_VERSION; version <= STATE_VERSION; ++version) {
    if (line == std::string(VERSION_PREFIX) + std::to_string(version)) return version;
  }
  return std::nullopt;
}

void append_number(std::string& out, std::int64_t value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

}  // namespace

std::string path_key(std::string_view path) {
  static constexpr char HEX[] = "0123456789abcdef";
  const platform::Md5Digest digest = platform::md5(unicode::lower(path));
  std::string key(16, '0');
  for (std::size_t i = 0; i < 8; ++i) {
    key[2 * i] = HEX[digest[i] >> 4];
    key[2 * i + 1] = HEX[digest[i] & 0xF];
  }
  return key;
}

void put_entry(ScanState& state, StateEntry entry) {
  const auto [it, inserted] = state.positions.try_emplace(entry.key, state.entries.size());
  if (inserted) {
    state.entries.push_back(std::move(entry));
  } else {
    state.entries[it->second] = std::move(entry);
  }
}

const StateEntry* find_entry(const ScanState& state, const std::string& key) {
  const auto it = state.positions.find(key);
  return it == state.positions.end() ? nullptr : &state.entries[it->second];
}

ScanState load_state(const std::string& path) {
  // Missing and unreadable files alike mean that there is no usable state.
  const std::optional<std::string> content = platform::read_file(path);
  if (!content) return {};
  const std::string_view text = *content;

  ScanState state;
  // Entries met before any version line count as the oldest readable version's, so that
  // nothing an older build made passes for current.
  state.version = OLDEST_STATE_VERSION;
  bool version_seen = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", begin);
    // Every line is written with its line end, so a last line without one was cut by a write
    // that did not finish: its snippet may stop anywhere, so the entry is left out.
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

    // Damage keeps what was read before it, even without a version line: a state file cut
    // short or spoilt part-way still saves the work recorded in its first entries.
    if (!unicode::valid_utf8(line)) return state;
    if (line.empty()) continue;
    if (line.starts_with(VERSION_PREFIX)) {
      const std::optional<int> version = known_version(line);
      if (!version || (version_seen && *version != state.version)) return {};
      state.version = *version;
      version_seen = true;
      continue;
    }

    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    const std::size_t tab3 = tab2 == std::string_view::npos ? tab2 : line.find('\t', tab2 + 1);
    if (tab3 == std::string_view::npos) continue;

    StateEntry entry;
    const NumberRead mtime = read_whole_number(line.substr(tab1 + 1, tab2 - tab1 - 1), entry.mtime);
    if (mtime == NumberRead::not_a_number) return state;
    const NumberRead size = read_whole_number(line.substr(tab2 + 1, tab3 - tab2 - 1), entry.size);
    if (size == NumberRead::not_a_number) return state;
    // No file has such a size or time, so the entry could never match: leave it out rather
    // than give up the rest of the file.
    if (mtime == NumberRead::out_of_range || size == NumberRead::out_of_range) continue;

    entry.key = line.substr(0, tab1);
    entry.snippet = line.substr(tab3 + 1);
    put_entry(state, std::move(entry));
  }
  // A file without a version line was written by some other layout: its entries mean nothing.
  if (!version_seen) return {};
  return state;
}

void save_state(const std::string& path, const ScanState& state) {
  if (const std::string_view folder = parent_folder(path); !folder.empty()) {
    platform::create_dirs(std::string(folder));
  }
  platform::AtomicFile file(path);
  write_state(file, state);
  file.commit();
}

void write_state(platform::AtomicFile& file, const ScanState& state) {
  std::string line = VERSION_LINE + "\r\n";
  file.write(line);
  // Plain tab-separated text without escaping: the snippet is the rest of the line, and the
  // driver has already turned its tabs and line breaks into spaces.
  for (const StateEntry& entry : state.entries) {
    line.assign(entry.key);
    line += '\t';
    append_number(line, entry.mtime);
    line += '\t';
    append_number(line, entry.size);
    line += '\t';
    line += entry.snippet;
    line += "\r\n";
    file.write(line);
  }
}

}  // namespace scan_state
