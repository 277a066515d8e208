// Files that only the account running the program may read: the server's settings hold its
// upload tokens and the search password, and its data folder every machine's file list.
#pragma once

#include <string>

namespace platform {

// Files and folders created from now on by this process are readable by their owner only
// (Linux: umask 077). On Windows they inherit the folder's permissions, which for a user's
// own folders already keep other users out.
void keep_new_files_private();

// Makes an existing file readable and writable by its owner only: mode 0600 on Linux, on
// Windows an access list of one entry for this account, with nothing inherited from the folder.
// Throws std::runtime_error naming the path when the system refuses.
void make_owner_only(const std::string& path);

}  // namespace platform
