/*
 * Handles the console side of a run: coloured lines, an overwritten progress line, prompts and
 * number formatting. init_console fills the shared g_colors, which C() exposes and say() takes its
 * reset code from, so it has to run before any output meant to be coloured. Prompts report an
 * interrupt by throwing base::Interrupted.
 */
#include "cli/console.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "base/interrupt.h"
#include "base/places.h"
#include "base/unicode.h"
#include "base/version.h"
#include "platform/platform.h"
#include "scan/recorded_files.h"
#include "scan/roots.h"

namespace cli {
namespace {

Colors g_colors;

// With `on` false the result is a default Colors, so callers can use the codes without testing for
// colour support.
Colors make_colors(bool on) {
  Colors c;
  if (!on) return c;
  const std::string esc = "\x1b";
  c.G = esc + "[92m";
  c.Y = esc + "[93m";
  c.R = esc + "[91m";
  c.B = esc + "[96m";
  c.D = esc + "[90m";
  c.X = esc + "[0m";
  c.BOLD = esc + "[1m";
  c.ON = true;
  return c;
}

}  // namespace

const Colors& C() { return g_colors; }

void init_console() {
  const bool colour_possible = platform::console_setup();
  g_colors = make_colors(colour_possible);
  platform::install_interrupt_handler();
}

void say(std::string_view msg, std::string_view color) {
  std::string line;
  if (!color.empty()) {
    // The reset goes before the newline, so the colour does not run into the next line.
    line.append(color).append(msg).append(g_colors.X);
  } else {
    line.append(msg);
  }
  line.push_back('\n');
  platform::write_out(line);
}

void write_raw(std::string_view text) { platform::write_out(text); }

void ProgressLine::show(std::string_view text) {
  const std::size_t width = unicode::display_width(text);
  // Spaces cover what a longer line before left.
  write_raw("\r" + std::string(text) + std::string(width_ > width ? width_ - width : 0, ' '));
  // Keeps the widest line so far: after 10 columns, a line of 6 gets 4 spaces, and a following one
  // of 8 gets 2.
  width_ = std::max(width_, width);
}

void ProgressLine::wipe() {
  if (width_ == 0) return;
  // The second "\r" returns the cursor to the line's start for the next output.
  write_raw("\r" + std::string(width_, ' ') + "\r");
  width_ = 0;
}

void banner() {
  const std::string rule = "  " + std::string(56, '=');
  say();
  say(rule, C().B);
  say("   青鸾书匣 v" + std::string(base::VERSION), C().B + C().BOLD);
  say(rule, C().B);
  say("  本机名称：" + base::get_machine_name(), C().D);
  say();
}

std::string ask(std::string_view prompt, std::string_view def) {
  std::string text = "  ";
  text.append(prompt);
  if (!def.empty()) text.append("（回车 = ").append(def).append("）");
  text.append(": ");
  platform::write_out(text);
  std::string line;
  // End of input throws just as an interrupt does, so a prompt never takes the default without an
  // answer.
  if (platform::interrupt_requested() ||
      platform::read_line(line) != platform::ReadResult::line) {
    throw base::Interrupted{};
  }
  const std::string_view answer = unicode::strip(line);
  // An answer of spaces alone also counts as the default.
  if (answer.empty()) return std::string(def);
  return std::string(answer);
}

RunEnd pause_exit(int code) {
  // Redirected input or output means a script or a shortcut's log: nobody is there to press
  // Enter, and the prompt would only end up in the output file.
  if (!platform::interactive_console()) return RunEnd{code};
  say();
  platform::write_out("  按回车键关闭 …");
  if (platform::interrupt_requested()) throw base::Interrupted{};
  std::string ignored;
  // Only an interrupt throws here; end of input closes the run with `code`.
  if (platform::read_line(ignored) == platform::ReadResult::interrupted) {
    throw base::Interrupted{};
  }
  return RunEnd{code};
}

std::string group_digits(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 has 6 left at i = 1 and
    // 3 at i = 4, giving "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

std::string short_decimal(double x) {
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same value, so
  // 2.0 comes out as "2" and needs the ".0" added below.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace cli
