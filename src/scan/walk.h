// The walk over the scan roots: every wanted file below them, handed out one at a time so that
// the scan finishes a file before the walk looks at the next, and memory stays small on drives
// with millions of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "scan/folder_places.h"

namespace scan {

struct WalkItem {
  std::string path;             // Windows form, backslashes: "D:\资料\a.docx"
  std::string ext;              // lower case with its dot: ".docx"
  platform::FileStatus status;  // of the link's target for a linked file
};

// The name's last suffix with its dot, as written (".DOCX" for "a.b.DOCX"); empty when the name
// has none. A dot needs a non-dot character somewhere before it, so ".txt" and "..txt" have no
// extension while "a." has the bare ".".
std::string_view file_extension(std::string_view name);

// Lazy depth-first walk. Per root: a missing root logs "[跳过] 目录不存在: {root}", an existing
// one "[扫描] {root} ...". A folder's own files come before its subfolders, subfolders in listing
// order; below the root, folders are entered as scan/folder_places.h decides (system and
// program folders where they stand, caches, the chat clients' own folders), and Office's lock
// files are not recorded; links to folders are not entered; folders that cannot be listed are
// counted (unlisted_folders) and unreadable files left out. Throws
// base::Interrupted at a folder or an item when Ctrl+C was pressed. A linked file counts only
// when its target is a regular file. Files and folders named in `excluded` (any spelling of
// the same path) are left out: the program's own outputs, which would otherwise be recorded
// by every scan of the drive they live on.
class FileWalk {
 public:
  using LogFn = std::function<void(const std::string&)>;

  FileWalk(std::vector<std::string> roots, LogFn log, const std::vector<std::string>& excluded);

  // Fills `item` with the next wanted file; false once every root is done.
  bool next(WalkItem& item);
  // Folders met so far whose listing failed (no access, damage), whose files are not recorded.
  std::int64_t unlisted_folders() const { return unlisted_folders_; }

 private:
  bool start_next_root();
  struct Pending {
    std::string path;
    FolderPlace place;
  };

  void enter_folder(const Pending& folder);
  bool take_file(platform::DirEntry& entry, WalkItem& item);
  bool is_excluded(std::string_view name) const;

  struct Excluded {
    std::string name;  // the last component, compared first because it is cheap
    std::string key;   // same_file_key of the whole path
  };

  std::vector<std::string> roots_;
  LogFn log_;
  std::vector<Excluded> excluded_;
  std::size_t next_root_ = 0;
  std::vector<Pending> pending_;  // folders still to visit; the next one is at the back
  std::string prefix_;            // folder in hand, Windows form, ending in "\"
  bool records_files_ = true;     // whether the folder in hand's own files are recorded
  std::vector<platform::DirEntry> listing_;
  std::size_t position_ = 0;          // next entry of listing_ to look at
  std::int64_t unlisted_folders_ = 0;
};

// `log` may be empty: nothing is logged then.
FileWalk iter_user_files(const std::vector<std::string>& roots, FileWalk::LogFn log = {},
                         const std::vector<std::string>& excluded = {});

}  // namespace scan
