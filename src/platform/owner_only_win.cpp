#include "platform/owner_only.h"

namespace platform {

void keep_new_files_private() {}

void make_owner_only(const std::string&) {}

}  // namespace platform
