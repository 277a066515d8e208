/*
 * Reads a manifest line by line, from a file or from memory, and hands its records to a callback.
 * For each line read_lines has parse_line run the JSON parser, whose events LineSax sorts into one
 * Line that is reused throughout, so a callback must copy what it wants to keep. Under the strict
 * policy the first fault ends the reading with a numbered message; otherwise damaged lines are
 * counted and skipped. Values keep their JSON type, and whole_number converts them on request.
 */
#include "formats/manifest_reader.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/line_reader.h"
#include "base/unicode.h"
#include "formats/manifest.h"

namespace manifest {
namespace {

using json = nlohmann::json;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Manifests nest at most one level (the header's roots); the strict policy refuses deeper
// lines, which keeps a hostile upload cheap to check.
constexpr int STRICT_MAX_DEPTH = 4;

// Strings are emptied rather than replaced, so their buffers can serve the next line. Old numbers
// stay in place: a number counts only when `kind` says so.
void clear(Line& line) {
  for (Value* value : {&line.p, &line.n, &line.e, &line.t, &line.s, &line.m, &line.machine,
                       &line.scanned_at}) {
    value->kind = Kind::missing;
    value->text.clear();
  }
  line.roots.clear();
}

// Receives the parser's events; returning false stops the parse. key() picks the slot for a
// top-level member and the next value event fills it through set_slot. In {"p":"a","x":{"p":"b"}}
// the inner "p" arrives at depth 2 and is ignored, so line.p stays "a".
class LineSax {
 public:
  LineSax(Line& line, int max_depth) : line_(line), max_depth_(max_depth) {}

  bool null() { return set(Kind::null); }
  bool boolean(bool value) {
    if (Value* slot = set_slot(Kind::boolean)) slot->boolean = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    if (Value* slot = set_slot(Kind::integer)) slot->integer = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (Value* slot = set_slot(Kind::unsigned_integer)) slot->unsigned_integer = value;
    return true;
  }
  bool number_float(json::number_float_t value, const json::string_t&) {
    if (Value* slot = set_slot(Kind::floating)) slot->floating = value;
    return true;
  }
  bool string(json::string_t& value) {
    // Only strings directly in the list are roots: ["C:", 5, ["x"]] yields just "C:", since "x"
    // arrives one level deeper.
    if (roots_depth_ != 0 && depth_ == roots_depth_) {
      line_.roots.push_back(value);
      return true;
    }
    // Copied, not moved: the reader keeps its buffer and the slot reuses its own.
    if (Value* slot = set_slot(Kind::text)) slot->text.assign(value);
    return true;
  }
  // JSON text has no binary values, but the parser's interface requires this handler.
  bool binary(json::binary_t&) { return set(Kind::null); }
  bool start_object(std::size_t) {
    if (depth_ == 0) is_object_ = true;
    set(Kind::object);
    // The depth rises only after set() has run, because set_slot must still see the depth of the
    // object's own key. With a limit of 4, the fifth nested opening stops the parse.
    return ++depth_ <= max_depth_;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    // Read before set(), which clears roots_key_ at this depth.
    const bool roots = depth_ == 1 && roots_key_;
    set(Kind::array);
    ++depth_;
    if (roots) {
      line_.roots.clear();  // a repeated key keeps its last value
      roots_depth_ = depth_;
    }
    return depth_ <= max_depth_;
  }
  bool end_array() {
    // Compared before the depth drops, so a list nested inside "roots" closes without ending it.
    if (depth_ == roots_depth_) roots_depth_ = 0;
    --depth_;
    return true;
  }
  bool key(json::string_t& name) {
    // Keys of nested objects must not touch target_ or roots_key_, which belong to the top level.
    if (depth_ == 1) {
      target_ = pick(name);
      roots_key_ = name == "roots";
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool is_object() const { return is_object_; }

 private:
  Value* pick(std::string_view name) {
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
  Value* set_slot(Kind kind) {
    // The flag covers just the value right after the key; otherwise {"roots":1,"x":["a"]} would
    // take "a" for a root.
    if (depth_ == 1) roots_key_ = false;
    if (depth_ != 1 || target_ == nullptr) return nullptr;
    Value* slot = target_;
    target_ = nullptr;
    slot->kind = kind;
    // A repeated key may change type: after {"p":"a","p":1} the slot is a number and must not
    // still hold "a".
    slot->text.clear();
    return slot;
  }
  bool set(Kind kind) {
    set_slot(kind);
    return true;
  }

  Line& line_;
  int max_depth_;
  int depth_ = 0;
  bool roots_key_ = false;  // the value that follows is the top-level "roots"
  int roots_depth_ = 0;     // the depth of the "roots" list being read, 0 outside it
  bool is_object_ = false;
  Value* target_ = nullptr;
};

// Whether `text` is one JSON object, its members of interest in `line`.
bool parse_line(std::string_view text, Line& line, int max_depth) {
  // The Line is reused, so without this a record lacking "t" would show the snippet of the line
  // before it.
  clear(line);
  // The JSON reader would skip a byte-order mark; a line that carries one is not JSON.
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) return false;
  LineSax sax(line, max_depth);
  // Strict parsing refuses anything after the first value, such as {} {}. is_object() has its
  // answer only once the parse has run, and turns away valid JSON like [1] or 5.
  return json::sax_parse(text.data(), text.data() + text.size(), &sax,
                         nlohmann::detail::input_format_t::json, /*strict=*/true) &&
         sax.is_object();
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
  // Nothing left after stripping, or a sign alone, is no number.
  if (i == chars.size()) return std::nullopt;
  // Accumulated as a negative number, whose range includes the lowest int64.
  std::int64_t value = 0;
  bool last_was_digit = false;
  for (; i < chars.size(); ++i) {
    // An underscore must stand between two digits: "1_000" passes, while "_1", "1__0" and "1_" do
    // not.
    if (chars[i] == U'_') {
      if (!last_was_digit || i + 1 == chars.size()) return std::nullopt;
      last_was_digit = false;
      continue;
    }
    const int digit = unicode::decimal_value(chars[i]);
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, as signed overflow is undefined. The division rounds toward zero,
    // which gives the exact bound: at -922337203685477580 a next digit 8 still fits and reaches
    // the lowest int64, while a 9 is refused.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
    last_was_digit = true;
  }
  if (!last_was_digit) return std::nullopt;
  if (negative) return value;
  // The lowest int64 has no positive counterpart, so "9223372036854775808" is refused although the
  // same digits with a minus sign are accepted.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

// An explicit null is not the same as a missing member and fails.
bool optional_text(const Value& value) {
  return value.kind == Kind::missing || value.kind == Kind::text;
}

// A JSON whole number that the lenient reading takes as it is.
bool optional_whole(const Value& value) {
  // 12.0 and "12" fail here even though whole_number() can convert them. The range check bites
  // only on unsigned values above the int64 maximum.
  return value.kind == Kind::missing ||
         ((value.kind == Kind::integer || value.kind == Kind::unsigned_integer) &&
          whole_number(value).has_value());
}

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    // Bytes of multi-byte characters are 0x80 or higher and pass.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// `what` follows the line number directly, so it has to continue that phrase. The result is a
// fresh Reading: the machine, roots and record count gathered so far are dropped, but records
// already given to the callback are not taken back.
Reading refuse(Failure failure, std::uint64_t line_number, const std::string& what) {
  Reading reading;
  reading.failure = failure;
  reading.problem = "第 " + std::to_string(line_number) + " 行" + what;
  return reading;
}

// The strict policy's word on a line that parsed, or "" when it passes.
std::string strict_fault(const Line& line, bool is_first) {
  // The first line must be a header: a non-empty machine name and no "p".
  if (is_first) {
    if (line.machine.kind != Kind::text || line.p.kind != Kind::missing ||
        line.machine.text.empty()) {
      return "不是清单的表头（缺少机器名）";
    }
    if (line.machine.text.size() > MAX_MACHINE_NAME_BYTES ||
        has_control_character(line.machine.text)) {
      return "的机器名不可用";
    }
    return "";
  }
  // Every later line needs a text "p". The other members may be absent, but one of the wrong type
  // refuses the line.
  if (line.p.kind != Kind::text || !optional_text(line.n) || !optional_text(line.e) ||
      !optional_text(line.t) || !optional_whole(line.s) || !optional_whole(line.m)) {
    return "不是清单记录";
  }
  return "";
}

void note_damage(Reading& reading, std::uint64_t line_number) {
  if (reading.damaged_lines++ == 0) reading.first_damaged_line = line_number;
}

Reading read_lines(base::LineReader& reader, const ReadOptions& options, const RecordFn& each) {
  const bool strict = options.policy == Policy::strict;
  Reading reading;
  Line line;
  bool seen_first = false;
  std::uint64_t number = 0;
  std::string_view raw;
  for (;;) {
    const base::LineReader::Next next = reader.next(raw);
    if (next == base::LineReader::Next::end) break;
    if (next == base::LineReader::Next::error) {
      reading.failure = Failure::unreadable;
      // Unlike a refusal, a read error returns what was gathered up to that point.
      return reading;
    }
    // Counts every line the reader delivers, blank and overlong ones included, so reported numbers
    // match the file, starting from 1.
    ++number;
    if (next == base::LineReader::Next::too_long) {
      if (strict) {
        return refuse(Failure::line_too_long, number,
                      "太长（超过 " + std::to_string(options.max_line) + " 字节）");
      }
      note_damage(reading, number);
      continue;
    }
    if (strict) {
      // Invalid UTF-8 fails the JSON reading below.
      if (!parse_line(raw, line, STRICT_MAX_DEPTH)) {
        return refuse(Failure::invalid, number, "不是 JSON 对象");
      }
      if (const std::string fault = strict_fault(line, !seen_first); !fault.empty()) {
        return refuse(Failure::invalid, number, fault);
      }
    } else {
      if (!unicode::valid_utf8(raw)) {
        note_damage(reading, number);
        continue;
      }
      const std::string_view stripped = unicode::strip(raw);
      // Blank lines are not damage under this policy; under the strict one they fail as JSON.
      if (stripped.empty()) continue;
      if (!parse_line(stripped, line, std::numeric_limits<int>::max())) {
        note_damage(reading, number);
        continue;
      }
    }
    line.number = number;
    // Under the lenient policy this is the first line that parsed, so damaged or blank lines may
    // precede the header. When it is no header, it goes on below as an ordinary line.
    if (!seen_first) {
      seen_first = true;
      if (line.machine.kind != Kind::missing && !line.is_record()) {
        // Moving out of `line` does no harm, as parse_line clears it before the next use. A
        // machine of another type leaves the name unset.
        if (line.machine.kind == Kind::text) reading.machine = std::move(line.machine.text);
        if (line.scanned_at.kind == Kind::text) {
          reading.scanned_at = std::move(line.scanned_at.text);
        }
        reading.roots = std::move(line.roots);
        if (options.header_only) break;
        continue;
      }
      if (options.header_only) break;
    }
    // A line that parsed but is no record is passed over without counting as damage.
    if (!line.is_record()) continue;
    ++reading.records;
    // With an empty callback the records are only counted.
    if (each) each(line);
  }
  if (strict && number == 0) return refuse(Failure::invalid, 1, "缺失：清单是空的");
  return reading;
}

}  // namespace

std::optional<std::int64_t> whole_number(const Value& value) {
  // The largest int64 has no exact double, so the upper bound is 2^63 itself, excluded.
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  switch (value.kind) {
    case Kind::missing: return 0;
    case Kind::boolean: return value.boolean ? 1 : 0;
    case Kind::integer: return value.integer;
    case Kind::unsigned_integer:
      if (value.unsigned_integer >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(value.unsigned_integer);
    case Kind::floating: {
      const double cut = std::trunc(value.floating);
      // Written as a negated range so that NaN, which fails every comparison, is refused too;
      // casting it would be undefined. Within range the fraction is dropped: 12.9 gives 12 and
      // -0.5 gives 0.
      if (!(cut >= -LIMIT && cut < LIMIT)) return std::nullopt;
      return static_cast<std::int64_t>(cut);
    }
    case Kind::text: return parse_whole_text(value.text);
    default: return std::nullopt;
  }
}

std::string shown_value(const Value& value) {
  switch (value.kind) {
    case Kind::null: return "null";
    case Kind::array: return "数组";
    case Kind::object: return "对象";
    case Kind::unsigned_integer: return std::to_string(value.unsigned_integer);
    case Kind::floating: return json(value.floating).dump();
    case Kind::text: {
      std::string shown;
      // Long texts are cut; the escaping keeps control characters off the console.
      const std::u32string chars = unicode::to_u32(value.text);
      // The cut counts code points, so no UTF-8 sequence is split: 40 characters appear whole, 41
      // as the first 40 and an ellipsis. Cutting before the escaping also keeps an escape from
      // being broken in two.
      append_json_string(shown, unicode::to_utf8(std::u32string_view(chars).substr(0, 40)) +
                                    (chars.size() > 40 ? "…" : ""));
      return shown;
    }
    default: return "";
  }
}

Reading read_file(const std::string& path, const ReadOptions& options, const RecordFn& each) {
  base::LineReader reader(options.max_line);
  if (!reader.open(path)) {
    Reading reading;
    reading.failure = Failure::unreadable;
    return reading;
  }
  return read_lines(reader, options, each);
}

// Runs the same loop as read_file, so bytes in memory meet the same rules and line numbering.
Reading read_bytes(std::string_view bytes, const ReadOptions& options, const RecordFn& each) {
  base::LineReader reader(options.max_line);
  reader.open_bytes(bytes);
  return read_lines(reader, options, each);
}

}  // namespace manifest
