// Which folders the walk enters, decided by where a folder stands as well as by its name: a
// "Logs" or "Code" folder among the user's own files is theirs, while the Windows folder, the
// program folders and a profile's AppData hold nothing of the user's and cost a long walk. The
// chat clients keep the files people received beside large caches: only the received files are
// recorded there.
#pragma once

#include <optional>
#include <string_view>

namespace scan {

enum class FolderPlace {
  ordinary,        // anywhere among the user's files
  drive_root,      // "D:\" itself: where Windows, Program Files and the like really are
  profiles,        // "C:\Users"
  profile,         // "C:\Users\me"
  wechat_files,    // "WeChat Files": one folder per account
  wechat_account,  // "WeChat Files\wxid_…": only FileStorage is of interest
  wechat_storage,  // "…\FileStorage": only File holds what people received
  qq_files,        // "Tencent Files": one folder per account
  qq_account,      // "Tencent Files\12345": only FileRecv holds what people received
};

// The place of a scan root, read from its path: "D:\" is a drive root, "C:\Users\me\" a profile,
// "D:\资料\" an ordinary folder. Either separator; the letter case does not matter.
FolderPlace place_of_root(std::string_view root);

// The place of the subfolder `name` of a folder at `parent`; nothing when the walk leaves it out.
// Names that start with "$" or "." are left out everywhere.
std::optional<FolderPlace> place_of_subfolder(FolderPlace parent, std::string_view name);

// Whether the files directly in a folder at `place` are recorded: the chat clients' own folders
// hold settings and caches only.
bool records_files(FolderPlace place);

// Office's lock file beside an open document ("~$年度总结.docx"): a few bytes naming who has the
// document open, never a document of its own.
bool is_office_lock_file(std::string_view name);

}  // namespace scan
