// Everything the front end shows or asks goes through these few operations, so that colour,
// flushing and cancellation behave the same on every line.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Console colour codes, decided once at start; every member is empty when colour is off.
struct Colors {
  std::string G, Y, R, B, D, X, BOLD;
  bool ON = false;
};

const Colors& C();

// Console setup and colour table; call once, first thing.
void init_console();

void say(std::string_view msg = "", std::string_view color = "");
void banner();
// Asks one question; a closed input or Ctrl+C cancels the run (base::Interrupted).
std::string ask(std::string_view prompt, std::string_view def = "");
// The orderly end of a run with its exit status. A step that can end the run returns one (or an
// optional one), and its caller passes it on to the entry: no step ends the run behind its
// caller's back.
struct RunEnd {
  int code;
};

// Waits for Enter, so that a double-clicked console stays readable, then gives the run's end;
// a run whose input or output is not a console ends at once. Ctrl+C or a closed input while
// waiting cancels the run (base::Interrupted).
[[nodiscard]] RunEnd pause_exit(int code = 0);

// Writes raw text without a line break (the progress line) and flushes.
void write_raw(std::string_view text);

// A line rewritten in place (the progress of long work), to be wiped before any other line so
// that no two messages share one.
class ProgressLine {
 public:
  void show(std::string_view text);
  void wipe();

 private:
  std::size_t width_ = 0;  // display columns written on the line, 0 when none
};

// "12,345": digits grouped by three.
std::string group_digits(long long n);
// The shortest decimal that reads back as `x`, with at least one digit after the point.
std::string short_decimal(double x);

}  // namespace cli
