
/*
 * Builds real folder trees on disk, walks them with scan::iter_user_files and compares the paths,
 * extensions, sizes and log lines that come back. The fixture gives a test its own temporary
 * folder, fills it through add_file and spells expected paths through root(), so both sides of a
 * comparison use backslashes. walk_all drains a walk into a Walked, while tests that watch single
 * steps call next themselves. A tree must exist before the walk reaches it, and results are sorted
 * before comparing where the listing order is not fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <type_traits>

#include "scan/walk.h"

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::u8path;
using test_support::text_of;
// Works byte by byte, which is sound for UTF-8: a '/' byte cannot occur inside a multi-byte
// character.
std::string windows_form(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// A fresh folder per test below the system's temporary folder, removed afterwards.
class WalkTest : public ::testing::Test {
 protected:

  // rel must be relative, since operator/ drops dir_ when its right side is an absolute path.
  fs::path at(std::string_view rel) const { return dir_ / u8path(rel); }

  void add_file(std::string_view rel, std::size_t size = 0) const {
    fs::create_directories(at(rel).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the full size is on disk
    // before a walk reads it.
    std::ofstream(at(rel), std::ios::binary) << std::string(size, 'x');
  }
  void add_dir(std::string_view rel) const { fs::create_directories(at(rel)); }

  // The folder as the program sees a root: Windows form with one trailing backslash.
  std::string root(std::string_view rel = "") const {
    // u8string may hold char8_t, which does not convert to std::string, so the bytes are copied
    // through iterators.
    const std::u8string text = (rel.empty() ? dir_ : at(rel)).u8string();
    std::string root = windows_form(std::string(text.begin(), text.end()));
    // Appends only where no backslash stands yet, so tests can join a name directly: root("docs")
    // + "a.txt" has exactly one between them.
    if (root.back() != '\\') root += '\\';
    return root;
  }

  // Must stay above dir_: members are initialised in declaration order, and dir_ reads
  // temp_.path().
  test_support::TempDir temp_{"ql_walk_"};
  fs::path dir_ = temp_.path();
};

struct Walked {
  std::vector<scan::WalkItem> items;
  std::vector<std::string> log;

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.path);
    return out;
  }
};

// Runs a walk to its end and keeps both items and log. The logger holds a reference to walked,
// which is declared before the walk and so outlives it.
Walked walk_all(const std::vector<std::string>& roots,
                const std::vector<std::string>& excluded = {}) {
  Walked walked;
  scan::FileWalk walk = scan::iter_user_files(
      roots, [&](const std::string& line) { walked.log.push_back(line); }, excluded);
  // One item is reused for each next call; push_back stores a copy, so later calls do not change
  // what was kept.
  scan::WalkItem item;
  while (walk.next(item)) walked.items.push_back(item);
  return walked;
}

// Takes its argument by value, so the caller's order stays as it was and a braced list can be
// passed directly.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The last dot starts an extension only if some character before it is not a dot: "x..doc" gives
// ".doc", but "..txt" gives "". A final dot counts, so "a." gives ".", and the case is kept.
TEST(FileExtension, LastSuffixNeedsANonDotBeforeIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.b.DOCX", ".DOCX"}, {"report.docx", ".docx"}, {".txt", ""},      {"..txt", ""},
      {"x..doc", ".doc"},    {"a.", "."},              {"noext", ""},     {"", ""},
      {".", ""},             {"...", ""},              {"archive.tar.gz", ".gz"},
      {".hidden.md", ".md"}, {"课表.XLSX", ".XLSX"},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(scan::file_extension(name), ext) << name;
}

// The wanted files have different sizes, so a size attached to the wrong file would show.
// "$report.pdf" stays because a leading "$" rules out folders, not files; ".txt" and "..txt" drop
// out for having no extension.
TEST_F(WalkTest, YieldsOnlyWantedExtensionsLowerCasedWithSizes) {
  const std::pair<const char*, std::size_t> files[] = {
      {"REPORT.DOCX", 3}, {"a.b.DOCX", 5},  {"x..doc", 7},  {"课表.Xlsx", 11},
      {"$report.pdf", 13}, {".txt", 1},     {"..txt", 1},   {"photo.gif", 1},
      {"archive.tar.gz", 1}, {"noext", 1},  {"setup.exe", 1},
  };
  for (const auto& [name, size] : files) add_file(name, size);

  const Walked walked = walk_all({root()});
  std::vector<std::string> got;
  for (const auto& item : walked.items) {
    // Joining the three fields keeps them together through the sort; the path keeps its case while
    // the extension is lower-cased.
    got.push_back(item.path + " " + item.ext + " " + std::to_string(item.status.size));
  }
  EXPECT_EQ(sorted(got), sorted({
                             root() + "REPORT.DOCX .docx 3",
                             root() + "a.b.DOCX .docx 5",
                             root() + "x..doc .doc 7",
                             root() + "课表.Xlsx .xlsx 11",
                             root() + "$report.pdf .pdf 13",
                         }));
}

// "z.txt" sorts after "s1", yet must come before anything in s1, which tells this order from a
// plain alphabetical one.
TEST_F(WalkTest, OwnFilesBeforeSubfoldersEachSubtreeWhole) {
  add_file("a.txt");
  add_file("b.txt");
  add_file("s1/c.txt");
  add_file("s1/deep/d.txt");
  add_file("s2/e.txt");
  add_file("z.txt");

  const std::vector<std::string> paths = walk_all({root()}).paths();
  ASSERT_EQ(paths.size(), 6u);
  // The root holds three files, so the first three paths must be those, in whatever order the
  // listing gave them.
  const std::vector<std::string> own(paths.begin(), paths.begin() + 3);
  EXPECT_EQ(sorted(own), sorted({root() + "a.txt", root() + "b.txt", root() + "z.txt"}));

  // The subfolders come in the order the listing gives them.
  std::vector<platform::DirEntry> listing;
  ASSERT_TRUE(platform::list_dir(root(), listing));
  std::vector<std::string> subtrees;
  for (const auto& entry : listing) {
    if (entry.name == "s1") {
      // c.txt lies directly in s1 and d.txt one level deeper, so c.txt comes first and s2 cannot
      // come between them.
      subtrees.insert(subtrees.end(), {root() + "s1\\c.txt", root() + "s1\\deep\\d.txt"});
    }
    if (entry.name == "s2") subtrees.push_back(root() + "s2\\e.txt");
  }
  EXPECT_EQ(std::vector<std::string>(paths.begin() + 3, paths.end()), subtrees);
}

TEST_F(WalkTest, LeavesOutCachesAndPrefixedFoldersButKeepsTheUsersFoldersOfSystemNames) {
  // Below an ordinary folder only caches and "$"/"." names are left out: folders named like the
  // system's or a program's are the user's own there.
  const std::pair<const char*, bool> cases[] = {
      {"Temp", false},         {"Code", false},         {"Logs", false},
      {"QQ", false},           {"Packages", false},     {"Installer", false},
      {"tmp", false},          {"Windows", false},      {"资料", false},
      {"$SysReset", true},     {".vscode", true},       {"node_modules", true},
      {"System Volume Information", true},              {"__pycache__", true},
      {"a$", false},
  };
  int n = 0;
  for (const auto& [name, pruned] : cases) {
    // One tree per case: on Windows Temp, TEMP and temp are the same folder.
    const std::string tree = "case" + std::to_string(n++);
    // This file is expected in each case, so a pruned folder leaves one path, and an empty result
    // cannot pass for correct pruning.
    add_file(tree + "/keep.txt");
    add_file(tree + "/" + name + "/inner.txt");
    add_file(tree + "/" + name + "/below/deeper.txt");

    std::vector<std::string> expected = {root(tree) + "keep.txt"};
    if (!pruned) {
      expected.push_back(root(tree) + name + "\\inner.txt");
      expected.push_back(root(tree) + name + "\\below\\deeper.txt");
    }
    // No sorting is needed: each folder here has at most one file and one subfolder, and own files
    // come first.
    EXPECT_EQ(walk_all({root(tree)}).paths(), expected) << name;
  }
}

TEST_F(WalkTest, ChatFoldersGiveTheReceivedFilesOnlyAndLockFilesAreNoRecords) {
  add_file("Documents/WeChat Files/wxid_abc/FileStorage/File/2024-05/合同.docx");
  add_file("Documents/WeChat Files/wxid_abc/FileStorage/Cache/2024-05/thumb.jpg");
  add_file("Documents/WeChat Files/wxid_abc/FileStorage/Image/2024-05/photo.jpg");
  add_file("Documents/WeChat Files/wxid_abc/config/avatar.png");
  add_file("Documents/WeChat Files/All Users/head.jpg");
  add_file("Documents/Tencent Files/12345/FileRecv/通知.pdf");
  add_file("Documents/Tencent Files/12345/Image/Group/a.png");
  add_file("Documents/Tencent Files/12345/face.png");
  add_file("Documents/年度总结.docx");
  // The extension is wanted, so only the "~$" prefix keeps this file out.
  add_file("Documents/~$年度总结.docx");

  EXPECT_EQ(sorted(walk_all({root()}).paths()),
            sorted({root() + "Documents\\年度总结.docx",
                    root() + "Documents\\WeChat Files\\wxid_abc\\FileStorage\\File\\2024-05\\合同.docx",
                    root() + "Documents\\Tencent Files\\12345\\FileRecv\\通知.pdf"}));
}

TEST_F(WalkTest, RootItselfIsNeverLeftOut) {
  add_file("node_modules/readme.md");
  add_file("node_modules/.bin/tool.md");
  add_file(".git/HEAD.md");

  EXPECT_EQ(walk_all({root("node_modules")}).paths(),
            std::vector<std::string>{root("node_modules") + "readme.md"});
  EXPECT_EQ(walk_all({root(".git")}).paths(), std::vector<std::string>{root(".git") + "HEAD.md"});
}

TEST_F(WalkTest, MissingRootsAreLoggedAndSkipped) {
  add_file("docs/a.txt");
  add_file("plain.txt");
  const std::string missing = root("missing");
  // A plain file given as a root is reported like a missing folder, in the spelling passed in,
  // here without a trailing backslash.
  const std::string not_a_folder = root() + "plain.txt";
  const std::string docs = root("docs");

  const Walked walked = walk_all({missing, docs, not_a_folder});
  // Log lines follow the order of the roots, and a skipped root does not stop those after it.
  EXPECT_EQ(walked.log, (std::vector<std::string>{
                            "[跳过] 目录不存在: " + missing,
                            "[扫描] " + docs + " ...",
                            "[跳过] 目录不存在: " + not_a_folder,
                        }));
  EXPECT_EQ(walked.paths(), std::vector<std::string>{docs + "a.txt"});
}

TEST_F(WalkTest, NoRootsOrNoLogIsFine) {
  EXPECT_TRUE(walk_all({}).items.empty());
  EXPECT_TRUE(walk_all({}).log.empty());

  add_file("a.txt");
  // The root list is a temporary that is gone after this statement, so the later next calls depend
  // on what the walk itself holds.
  scan::FileWalk walk = scan::iter_user_files({root("missing"), root()});
  scan::WalkItem item;
  ASSERT_TRUE(walk.next(item));
  EXPECT_EQ(item.path, root() + "a.txt");
  EXPECT_FALSE(walk.next(item));
  // Asking again after the end must keep returning false.
  EXPECT_FALSE(walk.next(item));
}

TEST_F(WalkTest, RootSpellingsGiveOneBackslashBeforeEachName) {
  add_file("sub/a.txt");
  const std::string with_slash = root("sub");
  const std::string without = with_slash.substr(0, with_slash.size() - 1);
  std::string forward = with_slash;
  std::replace(forward.begin(), forward.end(), '\\', '/');

  // The item paths come out the same for all three spellings, but the log repeats the root as it
  // was given.
  for (const std::string& spelling : {with_slash, without, forward}) {
    const Walked walked = walk_all({spelling});
    EXPECT_EQ(walked.paths(), std::vector<std::string>{with_slash + "a.txt"}) << spelling;
    EXPECT_EQ(walked.log, std::vector<std::string>{"[扫描] " + spelling + " ..."});
  }
}

// Results are not deduplicated across roots: a.txt is found once from the outer root and once from
// its own folder, making three paths with b.txt.
TEST_F(WalkTest, OverlappingRootsYieldTwice) {
  add_file("资料/a.txt");
  add_file("b.txt");
  const Walked walked = walk_all({root(), root("资料")});
  EXPECT_EQ(sorted(walked.paths()), sorted({root() + "b.txt", root() + "资料\\a.txt",
                                            root() + "资料\\a.txt"}));
  EXPECT_EQ(walked.log.size(), 2u);
}

// The link's own name decides path and extension (".docx", not ".bin"), while the size of 9 comes
// from target.bin. The broken link yields nothing, and inside.txt is not reached through
// folder_link.
TEST_F(WalkTest, LinkedFolderNotEnteredLinkedFileTakesTargetStatus) {
  add_file("real/inside.txt", 4);
  add_file("target.bin", 9);
  add_dir("top");
  try {
    fs::create_directory_symlink(at("real"), at("top/folder_link"));
    fs::create_symlink(at("target.bin"), at("top/file_link.docx"));
    fs::create_symlink(at("nowhere.bin"), at("top/broken_link.pdf"));
  } catch (const fs::filesystem_error& e) {
    // Making links can need a privilege the test user lacks, so the test is skipped rather than
    // failed.
    GTEST_SKIP() << "symbolic links cannot be made here: " << e.what();
  }
  const Walked walked = walk_all({root("top")});
  ASSERT_EQ(walked.items.size(), 1u);
  EXPECT_EQ(walked.items[0].path, root("top") + "file_link.docx");
  EXPECT_EQ(walked.items[0].ext, ".docx");
  EXPECT_EQ(walked.items[0].status.size, 9u);
}

TEST_F(WalkTest, ExcludedFilesAndFoldersAreLeftOutInAnySpelling) {
  add_file("app/青鸾书匣-离线版.html");
  add_file("app/manifests/old.txt");
  add_file("app/other.html");
  add_file("docs/青鸾书匣-离线版.html");  // the same name elsewhere is a user's file
  add_file("docs/manifests/kept.txt");
  const std::string app = text_of(at("app"));
  // Exclusion goes by location, not by name. The second set reaches the same file through "..",
  // and "." and ends the folder with a slash; both sets must leave the same three files.
  const std::vector<std::string> excluded_spellings[] = {
      {app + "/青鸾书匣-离线版.html", app + "/manifests"},
      {text_of(at("docs/../app/./青鸾书匣-离线版.html")), app + "/manifests/"},
  };
  for (const auto& excluded : excluded_spellings) {
    EXPECT_EQ(sorted(walk_all({root()}, excluded).paths()),
              sorted({root() + "app\\other.html", root() + "docs\\manifests\\kept.txt",
                      root() + "docs\\青鸾书匣-离线版.html"}))
        << excluded[0];
  }
}

TEST_F(WalkTest, SizeLimitIsInclusive) {
  // The limit is 4 * 1024^3 = 4294967296 bytes: a file of exactly that size is kept, one byte more
  // is left out.
  const std::pair<const char*, std::uintmax_t> cases[] = {
      {"at_limit.mp4", 4294967296ULL},
      {"over_limit.mkv", 4294967297ULL},
  };
  for (const auto& [name, size] : cases) {
    add_file(name);
    std::error_code error;
    fs::resize_file(at(name), size, error);  // sparse where the file system allows
    if (error) GTEST_SKIP() << "cannot make a large sparse file: " << error.message();
  }
  const Walked walked = walk_all({root()});
  ASSERT_EQ(walked.items.size(), 1u);
  EXPECT_EQ(walked.items[0].path, root() + "at_limit.mp4");
  EXPECT_EQ(walked.items[0].status.size, 4294967296ULL);
}

TEST_F(WalkTest, FoldersThatCannotBeListedAreCounted) {
  add_file("a.txt");
  add_file("gone/b.txt");
  add_file("kept/c.txt");
  scan::FileWalk walk = scan::iter_user_files({root()});
  scan::WalkItem item;
  // This first step must come before the removal: it lists the root, so "gone" is already waiting
  // to be entered. Removed earlier, it would not be listed and the count would stay 0.
  ASSERT_TRUE(walk.next(item));
  EXPECT_EQ(item.path, root() + "a.txt");
  // Listed with the root, gone before it is entered.
  fs::remove_all(at("gone"));
  std::vector<std::string> rest;
  while (walk.next(item)) rest.push_back(item.path);
  EXPECT_EQ(rest, std::vector<std::string>{root() + "kept\\c.txt"});
  // The vanished folder adds one to the count, and the walk still goes on to "kept".
  EXPECT_EQ(walk.unlisted_folders(), 1);
}

// On Linux a name is bytes: a folder and a file named in GBK, as an old archive unpacks them,
// are walked and recorded in a form that opens them again.
TEST_F(WalkTest, NamesThatAreNoUtf8AreWalkedAndRecorded) {
  // This is no template, so both branches must compile on each platform even though only one runs.
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    GTEST_SKIP() << "names here are UTF-16";
  } else {
    const std::string folder = "\xbd\xcc\xce\xf1";   // 教务 in GBK
    const std::string file = "\xb1\xa8\xb8\xe6.txt";  // 报告.txt in GBK
    // The raw bytes are joined to dir_ directly, because at() takes its text through u8path and
    // these names are not UTF-8.
    fs::create_directories(dir_ / folder);
    std::ofstream(dir_ / folder / file, std::ios::binary) << "年度报告";
    add_file("教务/正常.txt");
    const Walked walked = walk_all({root()});
    ASSERT_EQ(walked.items.size(), 2u);
    for (const scan::WalkItem& item : walked.items) {
      const auto content = platform::read_file(item.path);
      ASSERT_TRUE(content.has_value()) << item.path;
      EXPECT_EQ(item.ext, ".txt");
    }
    // rfind with position 0 can match only at the start, so this checks that the path begins with
    // the root.
    EXPECT_EQ(walked.items[0].path.rfind(root(), 0), 0u);
    // The GBK folder and the UTF-8 one spell the same word in different bytes and must stay two
    // separate records.
    EXPECT_NE(walked.items[0].path, walked.items[1].path);
  }
}

}  // namespace
