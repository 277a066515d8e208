// Joins the page's source modules into the one template the program carries, checks its script
// and writes it, at build time. The shell holds the markup with a line "__STYLE__" where the
// style goes and a line "__SCRIPT__" where the script goes; the script is the payload's column
// names, written here from formats/page_payload.h, then the modules in the order given.
//
// Usage: page_template <out.html> <shell.html> <style.css> <module.js>...
// Fails, writing nothing, when a part is missing or the joined script does not pass the check.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/page_payload.h"
#include "page/template_check.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A JS string literal of `text`, which is UTF-8.
std::string js_string(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += HEX[b >> 4];
      out += HEX[b & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The first module of the script: what the page must spell as the payload's writer does.
std::string payload_module() {
  std::string out =
      "// ---------------------------------------------------------------------------\n"
      "// Payload columns, written by the build from src/formats/page_payload.h\n"
      "// ---------------------------------------------------------------------------\n"
      "\n"
      "// The place of each value in a payload row.\n";
  for (const page_payload::ColumnName& column : page_payload::COLUMN_NAMES) {
    out += "const " + std::string(column.name) + " = " + std::to_string(column.column) + ";\n";
  }
  out +=
      "\n"
      "// The type dropdown's value for files without an extension; it finds exactly those files.\n"
      "const NO_EXT = " + js_string(page_payload::NO_EXT) + ";\n";
  return out;
}

// `text` with its one line that is exactly `mark` replaced by `part`.
std::string put_at(const std::string& text, const std::string& mark, const std::string& part,
                   const std::string& shell_path) {
  const std::string line = mark + "\n";
  std::size_t at = text.find(line);
  while (at != std::string::npos && at != 0 && text[at - 1] != '\n') at = text.find(line, at + 1);
  if (at == std::string::npos || text.find(line, at + line.size()) != std::string::npos) {
    throw std::runtime_error(shell_path + " needs one line \"" + mark + "\"");
  }
  return text.substr(0, at) + part + text.substr(at + line.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: page_template <out.html> <shell.html> <style.css> <module.js>...\n");
    return 2;
  }
  try {
    const std::string out_path = argv[1], shell_path = argv[2];
    // Modules are parted by one blank line, so each file ends as it likes.
    std::string script = payload_module();
    for (int i = 4; i < argc; ++i) {
      std::string module = read_file(argv[i]);
      while (!module.empty() && (module.back() == '\n' || module.back() == '\r')) module.pop_back();
      script += "\n" + module + "\n";
    }
    std::string style = read_file(argv[3]);
    if (!style.empty() && style.back() != '\n') style += '\n';
    std::string page = put_at(read_file(shell_path), "__STYLE__", style, shell_path);
    page = put_at(page, "__SCRIPT__", script, shell_path);
    offline::_sanity_check_js(page);

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + out_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "page_template: %s\n", e.what());
    return 1;
  }
  return 0;
}
