/*
 * Checks which folders a scan enters and which of those it records files from. Classification goes
 * step by step: a root gets a place, and each subfolder's place is worked out from its parent's
 * place and its own name, with nothing meaning it is left out. The tables therefore list whole
 * walks, since the same name can be refused at one depth and accepted at another.
 */
#include "scan/folder_places.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using scan::FolderPlace;

// Follows the walk from a root down through `below`: the place of the last folder, or nothing
// when the walk leaves out one of them.
std::optional<FolderPlace> place_below(std::string_view root,
                                       const std::vector<std::string_view>& below) {
  std::optional<FolderPlace> place = scan::place_of_root(root);
  for (std::string_view name : below) {
    // An empty place ends the walk: nothing below a left-out folder is reached, and `*place` must
    // not be read without a value.
    if (!place) break;
    place = scan::place_of_subfolder(*place, name);
  }
  return place;
}

TEST(FolderPlaces, SystemAndProgramFoldersAreLeftOutWhereTheyReallyAre) {
  struct Case {
    std::string_view root;
    std::vector<std::string_view> below;
    bool entered;
  };
  const Case cases[] = {
      {"C:\\", {"Windows"}, false},
      {"c:/", {"PROGRAM FILES (X86)"}, false},
      {"D:\\", {"Program Files", "Tencent"}, false},
      {"D:\\", {"QQ"}, false},
      {"D:\\", {"Temp"}, false},
      {"D:\\", {"资料", "Windows"}, true},
      {"D:\\", {"资料", "QQ"}, true},
      {"D:\\", {"资料", "Temp"}, true},
      {"D:\\", {"Code"}, true},
      {"D:\\", {"Logs"}, true},
      {"D:\\", {"Packages"}, true},
      {"C:\\", {"Users", "me", "AppData"}, false},
      {"C:\\", {"Users", "me", "Application Data"}, false},
      {"C:\\", {"Users", "me", "Documents"}, true},
      {"C:\\", {"Users", "me", "Documents", "AppData"}, true},
      {"C:\\", {"Users", "All Users"}, false},
      {"C:\\", {"Users", "Public", "Documents"}, true},
      {"C:\\Users\\me\\", {"AppData"}, false},
      {"C:\\Users\\me\\", {"Desktop", "tmp"}, true},
      {"\\\\nas\\share\\", {"Windows"}, false},
      {"\\\\nas\\share\\", {"Users", "me", "AppData"}, false},
      {"D:\\备份\\", {"Windows"}, true},
      {"D:\\备份\\", {"Users", "me", "AppData"}, true},
      {"E:\\", {"资料", "node_modules"}, false},
      {"E:\\", {"资料", "$Recycle.Bin"}, false},
      {"E:\\", {"资料", ".git"}, false},
      {"E:\\", {"System Volume Information"}, false},
  };
  for (const Case& c : cases) {
    std::string where(c.root);
    // Joins the walk for the failure message, such as `D:\|资料|Windows`.
    for (std::string_view name : c.below) where += "|" + std::string(name);
    EXPECT_EQ(place_below(c.root, c.below).has_value(), c.entered) << where;
  }
}

TEST(FolderPlaces, ChatClientsGiveOnlyTheFilesPeopleReceived) {
  struct Case {
    std::vector<std::string_view> below;
    std::optional<FolderPlace> place;
  };
  // Received files sit under FileStorage\File or FileRecv; from there on the place is ordinary, so
  // a month folder like 2024-05 stays ordinary too. Sibling folders such as Cache and Image give
  // nothing.
  const Case cases[] = {
      {{"WeChat Files"}, FolderPlace::wechat_files},
      {{"WeChat Files", "wxid_1"}, FolderPlace::wechat_account},
      {{"WeChat Files", "wxid_1", "FileStorage"}, FolderPlace::wechat_storage},
      {{"WeChat Files", "wxid_1", "FileStorage", "File"}, FolderPlace::ordinary},
      {{"WeChat Files", "wxid_1", "FileStorage", "File", "2024-05"}, FolderPlace::ordinary},
      {{"WeChat Files", "wxid_1", "FileStorage", "Cache"}, std::nullopt},
      {{"WeChat Files", "wxid_1", "FileStorage", "Image"}, std::nullopt},
      {{"WeChat Files", "wxid_1", "Msg"}, std::nullopt},
      {{"wechat files", "wxid_1", "filestorage", "file"}, FolderPlace::ordinary},
      {{"Tencent Files", "12345", "FileRecv"}, FolderPlace::ordinary},
      {{"Tencent Files", "12345", "FileRecv", "项目"}, FolderPlace::ordinary},
      {{"Tencent Files", "12345", "Image"}, std::nullopt},
      {{"Tencent Files", "12345", "Audio"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> below = {"Users", "me", "Documents"};
    below.insert(below.end(), c.below.begin(), c.below.end());
    EXPECT_EQ(place_below("C:\\", below), c.place) << below.back();
    // A chat folder moved to another drive is the same.
    EXPECT_EQ(place_below("D:\\", c.below), c.place) << c.below.back();
  }
  // A root that already lies inside a chat folder must get the place a walk would have reached, or
  // the rules for its subfolders would be lost.
  EXPECT_EQ(scan::place_of_root("C:\\Users\\me\\Documents\\WeChat Files\\wxid_1\\"),
            FolderPlace::wechat_account);
  // Being entered and having files recorded are separate: account folders are only passed through
  // on the way to the received files.
  EXPECT_FALSE(scan::records_files(FolderPlace::wechat_account));
  EXPECT_FALSE(scan::records_files(FolderPlace::qq_account));
  EXPECT_TRUE(scan::records_files(FolderPlace::profile));
}

TEST(FolderPlaces, OfficeLockFiles) {
  // Both characters must open the name: `~` alone is not enough, nor is `~$` further in.
  EXPECT_TRUE(scan::is_office_lock_file("~$年度总结.docx"));
  EXPECT_TRUE(scan::is_office_lock_file("~$p.xlsx"));
  EXPECT_FALSE(scan::is_office_lock_file("~年度总结.docx"));
  EXPECT_FALSE(scan::is_office_lock_file("报告~$.docx"));
}

}  // namespace
