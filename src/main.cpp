/*
 * Sets up the console before cli::run_entry, whose result becomes the exit code.
 */
#include "cli/console.h"
#include "cli/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  cli::init_console();
  return cli::run_entry(platform::command_line_args(argc, argv));
}
