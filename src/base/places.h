// Where the program stands: its own folder and the machine's name.
#pragma once

#include <string>

namespace base {

// The folder of the running executable; everything the program writes lives below it.
std::string app_dir();
// The host name, or "unknown-pc" when the system gives none.
std::string get_machine_name();

}  // namespace base
