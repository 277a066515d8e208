#include "cli/settings.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "base/gbk.h"
#include "base/ini.h"
#include "base/places.h"
#include "base/unicode.h"
#include "extract/text_decoding.h"
#include "platform/platform.h"
#include "scan/roots.h"

namespace cli {
namespace {

constexpr std::string_view DEFAULT_INBOX = own_files::MANIFESTS_FOLDER;

std::string label_for(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return "设置文件 " + std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// ---- reading ----

std::string trimmed(std::string_view text) { return std::string(unicode::strip(text)); }

}  // namespace

// Users type lists with the full-width comma of Chinese input methods as often as with ",".
std::vector<std::string> split_roots(std::string_view value) {
  std::string text = trimmed(value);
  // The separators Chinese users type: full-width commas, enumeration commas and semicolons.
  for (const std::string_view separator : {"，", "、", "；", ";"}) {
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, at + 1)) {
      text.replace(at, separator.size(), ",");
    }
  }
  std::vector<std::string> roots;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = trimmed(std::string_view(text).substr(start, comma - start));
    if (!piece.empty()) roots.push_back(std::move(piece));
    start = comma + 1;
  }
  return roots;
}

namespace {

// The whitespace an integer may carry around it: the ASCII blanks and line breaks and every
// non-ASCII space, but not the ASCII separators U+001C..U+001F, which str.isspace() counts.
bool is_integer_space(char32_t c) {
  if (c < 0x7F) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return unicode::is_space(c);
}

// Reads `text` as a base-ten integer by the lenient rules of Python's int(), which users of the
// file may rely on (surrounding whitespace, one sign, any Unicode decimal digits, single
// underscores between digits, leading zeros), and tells whether it equals one. Nothing when it
// is not an integer. Counting significant digits instead of converting keeps huge values
// harmless.
std::optional<bool> integer_is_one(std::string_view text) {
  const std::u32string chars = unicode::to_u32(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_integer_space(chars[begin])) ++begin;
  while (end > begin && is_integer_space(chars[end - 1])) --end;
  bool negative = false;
  if (begin < end && (chars[begin] == U'+' || chars[begin] == U'-')) {
    negative = chars[begin] == U'-';
    ++begin;
  }
  if (begin == end) return std::nullopt;
  bool after_digit = false;
  int significant_digits = 0;
  int leading_digit = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (chars[i] == U'_') {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      continue;
    }
    const int digit = unicode::decimal_value(chars[i]);
    if (digit < 0) return std::nullopt;
    after_digit = true;
    if (significant_digits == 0 && digit == 0) continue;
    if (significant_digits == 0) leading_digit = digit;
    if (significant_digits < 2) ++significant_digits;
  }
  if (!after_digit) return std::nullopt;
  return !negative && significant_digits == 1 && leading_digit == 1;
}

// A switch of 1 or 0; `meaning` says what each does, for the message about a value that is
// neither.
bool read_switch(const ini::Document& doc, std::string_view section_name, std::string_view key,
                 bool absent, std::string_view meaning) {
  const ini::Section* section = ini::find_section(doc, section_name);
  const ini::Entry* entry = section == nullptr ? nullptr : ini::find_entry(*section, key);
  if (entry == nullptr) return absent;
  const std::string value = ini::expand(doc, *section, *entry);
  const std::optional<bool> one = integer_is_one(value);
  if (!one) {
    throw std::runtime_error(ini::line_error(doc.label, entry->line,
                                             std::string(key) + " 的值“" + value +
                                                 "”不是整数（" + std::string(meaning) + "）"));
  }
  return *one;
}

// The sections and keys that are read; [cats] takes any key (a category's name).
constexpr std::pair<std::string_view, std::string_view> KNOWN_KEYS[] = {
    {"scan", "roots"}, {"scan", "quick"}, {"share", "inbox"}, {"share", "open_links"},
    {"cloud", "server"}, {"cloud", "token"},
};

bool is_known_section(std::string_view name) {
  return name == "base" || name == "cats" ||
         std::any_of(std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS),
                     [name](const auto& known) { return known.first == name; });
}

// What the file holds that nothing reads, each named: a mistyped section or key would
// otherwise leave its setting at the default without a word.
std::vector<std::string> unread_parts(const ini::Document& doc) {
  std::vector<std::string> warnings;
  for (const ini::Section& section : doc.sections) {
    const std::string name = unicode::lower(section.name);
    if (!is_known_section(name)) {
      warnings.push_back("没有节 [" + section.name + "]，它下面的设置都没有用上");
      continue;
    }
    if (name == "cats") continue;
    for (const ini::Entry& entry : section.entries) {
      const bool known = std::any_of(
          std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS),
          [&](const auto& k) { return k.first == name && k.second == entry.key; });
      if (!known) {
        warnings.push_back(ini::line_error(doc.label, entry.line,
                                           "节 [" + section.name + "] 里没有“" + entry.key +
                                               "”这一项，没有用上"));
      }
    }
  }
  return warnings;
}

Settings settings_from(const ini::Document& doc) {
  Settings cfg;
  cfg.warnings = unread_parts(doc);
  if (auto roots = ini::get(doc, "scan", "roots")) cfg.roots = split_roots(*roots);
  cfg.quick = read_switch(doc, "scan", "quick", false, "1 = 快速模式，0 = 普通模式");
  cfg.open_links =
      read_switch(doc, "share", "open_links", true, "1 = 查询页上点文件名直接打开，0 = 不登记");
  if (auto inbox = ini::get(doc, "share", "inbox")) {
    std::string text = trimmed(*inbox);
    if (!text.empty()) cfg.inbox = std::move(text);
  }
  if (const ini::Section* cats = ini::find_section(doc, "cats")) {
    for (const ini::Entry& entry : cats->entries) {
      cfg.cats.emplace_back(entry.key, trimmed(ini::expand(doc, *cats, entry)));
    }
  }
  if (auto server = ini::get(doc, "cloud", "server")) cfg.server = trimmed(*server);
  if (auto token = ini::get(doc, "cloud", "token")) cfg.token = trimmed(*token);
  return cfg;
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The text of `bytes` when every byte sequence in it is GBK; nothing when one is not.
std::optional<std::string> strict_gbk_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);  // two GBK bytes become three UTF-8 bytes
  for (std::size_t pos = 0; pos < bytes.size();) {
    const unicode::GbkChar step = unicode::gbk_char_at(bytes, pos);
    if (step.length == 0) return std::nullopt;
    unicode::append_utf8(text, step.code_point);
    pos += step.length;
  }
  return text;
}

// The file as UTF-8 text, the one encoding the INI reader takes. The README sends users to
// Notepad, which saves UTF-8 with a byte-order mark on older Windows and "ANSI", which is GBK on
// Chinese Windows. A mark declares UTF-8, so what follows it is never taken for GBK; without
// one, text that is valid UTF-8 is UTF-8 (ASCII and much Chinese UTF-8 also pass as GBK), and
// only a file that is wholly clean GBK is read as GBK, so a stray byte is not silently turned
// into some other character. Anything else goes to the reader as it is, which names the first
// line that is not UTF-8. GBK has no CR or LF inside a character, so line numbers still hold.
std::string settings_utf8(std::string_view bytes) {
  if (bytes.starts_with(UTF8_BOM)) return std::string(bytes.substr(UTF8_BOM.size()));
  // Notepad's "Unicode" and "Unicode big endian": UTF-16 with its mark.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    extract::Chars chars = extract::read_chars(bytes, extract::Encoding::utf16, bytes.size());
    if (chars.clean) return std::move(chars.text);
  }
  if (unicode::valid_utf8(bytes)) return std::string(bytes);
  if (std::optional<std::string> text = strict_gbk_to_utf8(bytes)) return std::move(*text);
  return std::string(bytes);
}

Settings parse_settings_labelled(std::string_view bytes, std::string_view label) {
  return settings_from(ini::parse(settings_utf8(bytes), label));
}

// The settings file of older versions. Only a JSON object counts; anything else is ignored
// without a word, so that a broken old file never stops a run.
void take_legacy_json(const std::string& path, Settings& cfg) {
  const std::optional<std::string> text = platform::read_file(path);
  if (!text || !unicode::valid_utf8(*text)) return;
  // A byte-order mark is not part of JSON, and the JSON reader would skip it silently; the
  // file counts as "not JSON" instead, like any other stray text. Unlike set.ini, this file is
  // no one's to edit: older versions wrote it as plain UTF-8 and only ever read it back.
  if (text->starts_with(UTF8_BOM)) return;
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return;  // a parse failure is "discarded", which is not an object
  for (auto [key, field] : {std::pair{"server", &cfg.server}, std::pair{"token", &cfg.token}}) {
    auto found = doc.find(key);
    if (found != doc.end() && found->is_string()) *field = found->get<std::string>();
  }
}

// ---- writing ----
// Every file written here must load again through the reader above and give back the same
// record. The reader has no escapes except "%%", so text that it would cut, split or reject
// is neutralised below, each rule in its own function. What cannot come back unchanged:
// surrounding whitespace (trimmed on reading), line breaks and the marks widened below,
// invalid UTF-8, the case of Latin letters in category names (keys are lower-cased), and
// roots that contain a comma (they are split at it).

constexpr char32_t FULL_WIDTH_OFFSET = 0xFEE0;  // '#' + offset = '＃', '[' + offset = '［'

// Bytes that are not UTF-8 would make the reader reject the whole file.
std::u32string decoded(std::string_view text) { return unicode::to_u32(text); }

bool breaks_line(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || (c >= 0x1C && c <= 0x1E) ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A CR or LF would end the key line early and leave the rest as a line of its own; the other
// separators show as line ends in editors and other readers, so they go the same way.
void join_broken_lines(std::u32string& text) {
  for (char32_t& c : text) {
    if (breaks_line(c)) c = U' ';
  }
}

// Whitespace in front of '#' or ';' starts an inline comment that would swallow the rest of
// the line, the "=" of a key line included; without the whitespace the mark is plain text.
void drop_space_before_comment_marks(std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c == U'#' || c == U';') {
      while (!out.empty() && unicode::is_space(out.back())) out.pop_back();
    }
    out.push_back(c);
  }
  text = std::move(out);
}

// Leading whitespace would indent the line and make it continue the key above; trailing
// whitespace is trimmed on reading anyway.
void strip_spaces(std::u32string& text) {
  std::size_t end = text.size();
  while (end > 0 && unicode::is_space(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && unicode::is_space(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

// '=' and ':' end a key, so inside a category name they become their full-width look-alikes.
void widen_key_delimiters(std::u32string& text) {
  for (char32_t& c : text) {
    if (c == U'=' || c == U':') c += FULL_WIDTH_OFFSET;
  }
}

// A '#' or ';' that starts a key line makes it a comment, and so does one that starts a value
// (it follows the space of "= "); a '[' that starts a key line makes it a section header.
// The first character becomes its full-width look-alike, which reads as ordinary text.
void widen_leading_mark(std::u32string& text, std::u32string_view marks) {
  if (!text.empty() && marks.find(text.front()) != std::u32string_view::npos) {
    text.front() += FULL_WIDTH_OFFSET;
  }
}

// Values are expanded on reading ("%%" and "%(key)s"), so a literal percent sign is doubled.
std::string escape_percent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::u32string plain_text(std::string_view text) {
  std::u32string chars = decoded(text);
  join_broken_lines(chars);
  drop_space_before_comment_marks(chars);
  strip_spaces(chars);
  return chars;
}

// The piece of a value line after "= ", before '%' escaping (roots are joined first).
std::string value_piece(std::string_view text) {
  std::u32string chars = plain_text(text);
  widen_leading_mark(chars, U"#;");
  return unicode::to_utf8(chars);
}

std::string value_text(std::string_view text) { return escape_percent(value_piece(text)); }

std::string category_name(std::string_view name) {
  std::u32string chars = plain_text(name);
  widen_key_delimiters(chars);
  widen_leading_mark(chars, U"[#;");
  return unicode::to_utf8(chars);
}

std::string roots_text(const std::vector<std::string>& roots) {
  std::string joined;
  for (const std::string& root : roots) {
    std::string piece = value_piece(root);
    if (piece.empty()) continue;  // an empty piece is dropped on reading anyway
    if (!joined.empty()) joined += ", ";
    joined += piece;
  }
  return escape_percent(joined);
}

// Names that meet once lower-cased would be duplicate keys, which make the file invalid. The
// later keywords win, as they would in the map, and the entry keeps the first one's place.
// Names that are blank once neutralised cannot be written as keys and are left out.
std::vector<std::pair<std::string, std::string>> category_lines(
    const std::vector<std::pair<std::string, std::string>>& cats) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::map<std::string, std::size_t> line_of_key;
  for (const auto& [name, keywords] : cats) {
    std::string written = category_name(name);
    if (written.empty()) continue;
    auto [found, added] = line_of_key.try_emplace(unicode::lower(written), lines.size());
    if (added) {
      lines.emplace_back(std::move(written), value_text(keywords));
    } else {
      lines[found->second].second = value_text(keywords);
    }
  }
  return lines;
}

}  // namespace

std::string set_path() { return platform::join_path(base::app_dir(), SET_NAME); }

Settings load_set() {
  const std::string dir = base::app_dir();
  return load_set_from(platform::join_path(dir, SET_NAME), platform::join_path(dir, CONF_NAME));
}

Settings load_set_from(const std::string& ini_path, const std::string& json_path) {
  Settings cfg;
  if (platform::exists(ini_path)) {
    // A settings file that is there but cannot be opened leaves every default in place, and
    // the old JSON file is not consulted either: set.ini, once present, is the only source.
    const std::optional<std::string> text = platform::read_file(ini_path);
    if (!text) return cfg;
    return parse_settings_labelled(*text, label_for(ini_path));
  }
  if (platform::exists(json_path)) take_legacy_json(json_path, cfg);
  return cfg;
}

Settings parse_settings(std::string_view bytes) {
  return parse_settings_labelled(bytes, label_for(SET_NAME));
}

std::string settings_text(const Settings& cfg, std::string_view line_end) {
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += line_end;
  };
  const std::string inbox = value_text(cfg.inbox);
  line("[base]");
  line("# 青鸾书匣 设置文件。想改设置可双击运行向导，或执行：青鸾书匣.exe --setup");
  line("");
  line("[scan]");
  line("# 要扫描的盘符或目录，逗号分隔；留空 = 自动扫描所有硬盘");
  line("roots = " + roots_text(cfg.roots));
  line("# 1 = 快速模式（跳过正文抽取，只记文件名，速度最快）");
  line(cfg.quick ? "quick = 1" : "quick = 0");
  line("");
  line("[share]");
  line("# 联机目录：把其他电脑生成的 manifest-*.jsonl 拷进这个文件夹，");
  line("# 下次生成离线页时自动合并 —— 不联网也能\"多机联查\"");
  line("inbox = " + (inbox.empty() ? std::string(DEFAULT_INBOX) : inbox));
  line("# 1 = 查询页上点文件名，直接用本机程序打开（为当前用户登记 qingluan: 链接，");
  line("#     只打开本机清单里的文档）；0 = 不登记，点文件名由浏览器处理");
  line(cfg.open_links ? "open_links = 1" : "open_links = 0");
  line("");
  line("[cats]");
  line("# 自定义分类：分类名 = 关键词1|关键词2（向导里增删更方便）");
  const auto cats = category_lines(cfg.cats);
  if (cats.empty()) line("# 无自定义分类，此节留空即可");
  for (const auto& [name, keywords] : cats) line(name + " = " + keywords);
  line("");
  line("[cloud]");
  line("# 与网络版同步的服务器（可选，不影响单机离线使用）");
  line("server = " + value_text(cfg.server));
  line("token = " + value_text(cfg.token));
  return out;
}

std::string save_set(const Settings& cfg) {
  const std::string path = set_path();
  platform::write_file_atomic(path, settings_text(cfg, platform::native_line_end()));
  return path;
}

}  // namespace cli
