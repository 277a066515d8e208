/*
 * Builds each manifest line as a single JSON object, appended piece by piece to one string. Keys
 * go in as they are, while text values pass through append_json_string, which first replaces
 * invalid UTF-8 and then escapes. Member order, the ", " separators and the closing CR LF are all
 * spelled out here, so an edit to a literal changes the output bytes.
 */
#include "formats/manifest.h"

#include "base/unicode.h"
#include "base/version.h"

namespace manifest {
namespace {

void append_escaped_valid_utf8(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (const char c : text) {
    // Where char is signed, the bytes of non-ASCII text are negative; without the cast they would
    // pass the < 0x20 test and be escaped as control characters.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
}

// The key is not escaped, so it must hold no quote, backslash or control character; the callers
// here pass plain literals.
void append_member_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\": ";
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // A single stray byte would make the whole manifest unreadable to strict JSON readers, so
  // invalid UTF-8 is written as U+FFFD instead of being copied through.
  if (unicode::valid_utf8(text)) {
    append_escaped_valid_utf8(out, text);
  } else {
    append_escaped_valid_utf8(out, unicode::sanitize_utf8(text));
  }
  out += '"';
}

std::string manifest_header_line(std::string_view machine, std::string_view scanned_at,
                                 const std::vector<std::string>& roots) {
  std::string line = "{";
  append_member_key(line, "machine");
  append_json_string(line, machine);
  line += ", ";
  append_member_key(line, "scanned_at");
  append_json_string(line, scanned_at);
  line += ", ";
  append_member_key(line, "roots");
  line += '[';
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) line += ", ";
    append_json_string(line, roots[i]);
  }
  line += "], ";
  append_member_key(line, "tool");
  append_json_string(line, "quorrin " + std::string(base::VERSION));
  line += "}\r\n";
  return line;
}

std::string manifest_record_line(const ManifestRecord& record) {
  std::string line = "{";
  append_member_key(line, "p");
  append_json_string(line, record.p);
  line += ", ";
  append_member_key(line, "n");
  append_json_string(line, record.n);
  line += ", ";
  append_member_key(line, "e");
  append_json_string(line, record.e);
  line += ", ";
  append_member_key(line, "s");
  // Sizes and times are bare JSON numbers, without quotes.
  line += std::to_string(record.s);
  line += ", ";
  append_member_key(line, "m");
  line += std::to_string(record.m);
  line += ", ";
  append_member_key(line, "t");
  append_json_string(line, record.t);
  line += "}\r\n";
  return line;
}

}  // namespace manifest
