#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/win_text.h"

namespace platform {

// argv of a MinGW program is in the ANSI code page, which cannot hold every Chinese folder
// name; the wide command line can.
std::vector<std::string> command_line_args(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace platform
