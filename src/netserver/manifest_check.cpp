/*
 * Splits the uploaded bytes into lines and runs each through a SAX parse that notes only the kinds
 * of a few top-level members. The first line is then judged as the header and the rest as records,
 * by those kinds and the machine name's text. The first bad line ends the check, so the problem
 * names the earliest one.
 */
#include "netserver/manifest_check.h"

#include <nlohmann/json.hpp>

namespace netserver {
namespace {

using json = nlohmann::json;

// Manifests nest at most one level (the header's roots); a bound keeps a hostile line cheap.
constexpr int MAX_DEPTH = 4;

// Null, booleans, fractions, arrays and objects all count as other, so a member set to null is
// present with a wrong kind, not missing.
enum class Kind : std::uint8_t { missing, text, whole, other };

struct Line {
  bool object = false;
  Kind p = Kind::missing, n = Kind::missing, e = Kind::missing, t = Kind::missing;
  Kind s = Kind::missing, m = Kind::missing, machine = Kind::missing;
  std::string machine_text;
};

// Records the kind of each top-level member the check cares about, without building a tree.
class LineSax {
 public:
  explicit LineSax(Line& line) : line_(line) {}

  bool null() { return value(Kind::other); }
  bool boolean(bool) { return value(Kind::other); }
  // An integer too large for 64 bits reaches number_float instead and is refused for s or m, just
  // as 1.0 is.
  bool number_integer(json::number_integer_t) { return value(Kind::whole); }
  bool number_unsigned(json::number_unsigned_t) { return value(Kind::whole); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(Kind::other); }
  bool string(json::string_t& text) {
    // Has to come before value(), which clears slot_.
    if (depth_ == 1 && slot_ == &line_.machine) line_.machine_text = text;
    return value(Kind::text);
  }
  bool binary(json::binary_t&) { return value(Kind::other); }
  bool start_object(std::size_t) {
    if (depth_ == 0) line_.object = true;
    // Runs before depth_ grows, so {"p":{}} marks p as other while still at depth 1. A fifth
    // nested bracket returns false, which stops the parse.
    value(Kind::other);
    return ++depth_ <= MAX_DEPTH;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    value(Kind::other);
    return ++depth_ <= MAX_DEPTH;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(json::string_t& name) {
    // A key inside a nested object leaves no slot, so an inner "p" cannot pass for the record's
    // own.
    slot_ = nullptr;
    if (depth_ != 1) return true;
    if (name == "p") slot_ = &line_.p;
    else if (name == "n") slot_ = &line_.n;
    else if (name == "e") slot_ = &line_.e;
    else if (name == "t") slot_ = &line_.t;
    else if (name == "s") slot_ = &line_.s;
    else if (name == "m") slot_ = &line_.m;
    else if (name == "machine") slot_ = &line_.machine;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool value(Kind kind) {
    if (depth_ == 1 && slot_ != nullptr) *slot_ = kind;
    slot_ = nullptr;
    return true;
  }

  Line& line_;
  int depth_ = 0;
  Kind* slot_ = nullptr;
};

bool parse_line(std::string_view text, Line& line) {
  line = Line{};
  LineSax sax(line);
  // A byte-order mark would be skipped by the reader; the builder refuses such a line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return false;
  return json::sax_parse(text.data(), text.data() + text.size(), &sax,
                         nlohmann::detail::input_format_t::json, /*strict=*/true) &&
         line.object;
}

bool optional_text(Kind kind) { return kind == Kind::missing || kind == Kind::text; }
bool optional_whole(Kind kind) { return kind == Kind::missing || kind == Kind::whole; }

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Builds a fresh result, so a refusal carries no machine name or row count from earlier lines.
ManifestCheck refuse(ManifestVerdict verdict, std::uint64_t line_number, std::string what) {
  ManifestCheck check;
  check.verdict = verdict;
  check.problem = "第 " + std::to_string(line_number) + " 行" + what;
  return check;
}

}  // namespace

ManifestCheck check_manifest(std::string_view bytes, std::size_t max_line) {
  ManifestCheck result;
  Line line;
  std::uint64_t number = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    ++number;
    std::size_t end = bytes.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    // For "ab\r\nc", end goes from 3 to 2 and the next line starts at 4. The end > at test keeps
    // an empty first line from reading before the buffer.
    if (end > at && bytes[end - 1] == '\r') --end;
    const std::string_view text = bytes.substr(at, end - at);
    at = next;
    if (text.size() > max_line) {
      return refuse(ManifestVerdict::line_too_long, number,
                    "太长（超过 " + std::to_string(max_line) + " 字节）");
    }
    // A blank line fails here too, since empty text is no JSON; a final line break adds no line,
    // because the loop ends at bytes.size().
    if (!parse_line(text, line)) return refuse(ManifestVerdict::invalid, number, "不是 JSON 对象");
    if (number == 1) {
      if (line.machine != Kind::text || line.p != Kind::missing || line.machine_text.empty()) {
        return refuse(ManifestVerdict::invalid, number, "不是清单的表头（缺少机器名）");
      }
      if (line.machine_text.size() > MAX_MACHINE_NAME_BYTES ||
          has_control_character(line.machine_text)) {
        return refuse(ManifestVerdict::invalid, number, "的机器名不可用");
      }
      result.machine = line.machine_text;
      continue;
    }
    if (line.p != Kind::text || !optional_text(line.n) || !optional_text(line.e) ||
        !optional_text(line.t) || !optional_whole(line.s) || !optional_whole(line.m)) {
      return refuse(ManifestVerdict::invalid, number, "不是清单记录");
    }
    ++result.rows;
  }
  // Only empty input leaves number at 0; a header alone passes with zero rows.
  if (number == 0) return refuse(ManifestVerdict::invalid, 1, "缺失：清单是空的");
  result.verdict = ManifestVerdict::ok;
  return result;
}

}  // namespace netserver
