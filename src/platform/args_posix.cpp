/*
 * Copies the arguments without the program name; argc 0 gives an empty list.
 */
#include "platform/platform.h"

namespace platform {

std::vector<std::string> command_line_args(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace platform
