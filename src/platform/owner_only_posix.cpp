
/*
 * Restricts access through umask for files yet to be created and chmod for an existing one; only
 * chmod's failure throws.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/owner_only.h"

namespace platform {

void keep_new_files_private() { ::umask(077); }

void make_owner_only(const std::string& path) {
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    throw std::runtime_error("chmod " + path + " failed: " + std::strerror(errno));
  }
}

}  // namespace platform
