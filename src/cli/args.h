// The command line: options, their unambiguous prefixes, and the fixed help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
  std::vector<std::string> drives;
  bool setup = false;
  bool quick = false;
  bool no_html = false;
  bool html_only = false;
  std::optional<std::string> set_server;
  std::optional<std::string> set_token;
  bool upload = false;
  bool test = false;
  bool list_drives = false;
  bool uninstall = false;
  std::optional<std::string> explain;  // a file whose reading is shown step by step
  // A link of the page, handed over by the browser through the registered scheme.
  std::optional<std::string> open_link;
  bool help = false;
};

struct ParseOutcome {
  Options options;
  std::string error;  // empty when the command line is good
};

// `args` excludes the program name.
ParseOutcome parse_args(const std::vector<std::string>& args);
// The usage summary printed before a command-line error.
std::string usage_text();
// The 30 lines of --help (an empty line, the 28 lines, an empty line), each ending in "\n".
std::string help_text();

}  // namespace cli
