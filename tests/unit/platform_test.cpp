
/*
 * Exercises the platform layer against the real file system: listing, status, reading, atomic
 * replacement, folder creation, locks and permissions. Files are mostly staged with
 * std::filesystem and read back through platform functions, so two independent routes must agree.
 * The program's paths are UTF-8 text while std::filesystem uses native paths, and to_path and
 * to_utf8 convert between them. The fixture gives its tests a random folder each. Cases that
 * differ by system branch on the path character type or the native separator, and what cannot be
 * staged is skipped. DeepTree moves the working folder, which the whole process shares, and puts
 * it back when destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/owner_only.h"
#include "base/unicode.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Goes through char8_t because a path built from plain char is read in the system's narrow
// encoding on Windows, which need not be UTF-8.
fs::path to_path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// u8string gives char8_t text, which does not convert to std::string by itself, so the bytes are
// copied over.
std::string to_utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Binary mode keeps line ends as given, so the sizes the tests expect hold on Windows too.
void make_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // A failed assertion here returns from this helper only; the calling test carries on.
  ASSERT_TRUE(out.good()) << to_utf8(path);
}

// Throws if the file system refuses the time. The file clock may count from another epoch than the
// system clock, hence the conversion.
void set_mtime(const fs::path& path, std::chrono::nanoseconds since_epoch) {
  const std::chrono::sys_time<std::chrono::nanoseconds> when(since_epoch);
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// A listing comes in no promised order, so names are compared sorted. The order is by byte, which
// puts Chinese names after ASCII ones.
std::vector<std::string> sorted_names(const std::vector<platform::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The pointer leads into the given vector and holds only while that is left unchanged; null when
// the name is not listed.
const platform::DirEntry* find_entry(const std::vector<platform::DirEntry>& entries,
                                     const std::string& name) {
  for (const auto& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Every test works in a fresh folder of its own under the system's temporary folder; other
// runs of the suite may be going on at the same time.
class PlatformTest : public ::testing::Test {
 protected:
  // The name comes from two random numbers, so runs side by side do not share a folder.
  void SetUp() override {
    std::random_device random;
    std::ostringstream name;
    name << "ql_platform_" << std::hex << random() << random();
    root_ = fs::temp_directory_path() / name.str();
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The error is dropped: a file that cannot be removed must not fail a test that has already
    // passed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // The folder as the program spells it: UTF-8 text.
  std::string dir() const { return to_utf8(root_); }
  std::string at(const std::string& name) const { return platform::join_path(dir(), name); }

  fs::path root_;
};

TEST_F(PlatformTest, ListDirTellsFilesFromFolders) {
  make_file(root_ / "a.txt", "hello");
  // The time lies 700 ms past the second, yet the listing must report 1700000000, cut and not
  // rounded up.
  set_mtime(root_ / "a.txt", std::chrono::seconds(1700000000) + std::chrono::milliseconds(700));
  make_file(root_ / to_path("资料 2024.docx"), std::string(1234, 'x'));
  fs::create_directory(root_ / "sub");
  fs::create_directory(root_ / to_path("教务处"));

  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(dir(), entries));
  EXPECT_EQ(sorted_names(entries),
            (std::vector<std::string>{"a.txt", "sub", "教务处", "资料 2024.docx"}));

  const auto* file = find_entry(entries, "a.txt");
  // Stops the test here, since the lines below read through the pointer.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->kind, platform::EntryKind::file);
  EXPECT_EQ(file->status.size, 5u);
  EXPECT_EQ(file->status.mtime, 1700000000);

  const auto* chinese = find_entry(entries, "资料 2024.docx");
  ASSERT_NE(chinese, nullptr);
  EXPECT_EQ(chinese->kind, platform::EntryKind::file);
  EXPECT_EQ(chinese->status.size, 1234u);

  for (const char* folder : {"sub", "教务处"}) {
    const auto* entry = find_entry(entries, folder);
    ASSERT_NE(entry, nullptr) << folder;
    EXPECT_EQ(entry->kind, platform::EntryKind::directory) << folder;
  }
}

TEST_F(PlatformTest, ChineseNamesRoundTripThroughTheListing) {
  const std::string folder = "继续教育 学分";
  const std::string file = "项目申报书（终稿）.pdf";
  fs::create_directory(root_ / to_path(folder));
  make_file(root_ / to_path(folder) / to_path(file), "%PDF");

  // The name the listing gives must lead back to the same file.
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(at(folder), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, file);
  // Uses the name from the listing, not the one the file was made with, so a name changed on the
  // way would fail here.
  const auto status = platform::file_status(platform::join_path(at(folder), entries[0].name));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size, 4u);
  EXPECT_EQ(platform::read_file(platform::join_path(at(folder), entries[0].name)), "%PDF");
}

TEST_F(PlatformTest, BackslashesWorkAsSeparatorsEverywhere) {
  fs::create_directories(root_ / "x" / "y");
  make_file(root_ / "x" / "y" / "z.txt", "abc");
  // On Linux this path mixes both separators: the folder part has slashes, the rest backslashes.
  const std::string windows_form = dir() + "\\x\\y\\z.txt";
  const auto status = platform::file_status(windows_form);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size, 3u);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(dir() + "\\x\\y\\", entries));
  EXPECT_EQ(sorted_names(entries), std::vector<std::string>{"z.txt"});
}

TEST_F(PlatformTest, ListDirFailsOnWhatIsNoFolder) {
  make_file(root_ / "plain.txt", "x");
  for (const std::string& path : {at("missing"), at("missing/deeper"), at("plain.txt")}) {
    // The stale entry shows that a failed listing also empties the vector, so a caller cannot
    // mistake old entries for new ones.
    std::vector<platform::DirEntry> entries{platform::DirEntry{"stale", {}, {}}};
    EXPECT_FALSE(platform::list_dir(path, entries)) << path;
    EXPECT_TRUE(entries.empty()) << path;
  }
}

// Names on Windows are UTF-16: one that is not valid UTF-16 cannot become text and is left out.
TEST_F(PlatformTest, NamesThatAreNoValidUtf16AreLeftOut) {
  // Path characters are wchar_t on Windows and plain bytes elsewhere, which tells the two kinds of
  // system apart at compile time.
  if constexpr (!std::is_same_v<fs::path::value_type, wchar_t>) {
    GTEST_SKIP() << "names here are bytes";
  } else {
    make_file(root_ / "good.txt", "x");
    // 0xD800 is the first half of a surrogate pair; with no second half after it the name is not
    // valid UTF-16.
    const fs::path bad = root_ / fs::path(std::wstring{L'b', static_cast<wchar_t>(0xD800), L'.',
                                                       L't', L'x', L't'});
    // Written without make_file, whose check would fail the test on a file system that refuses the
    // name; the check below skips it instead.
    std::ofstream out(bad, std::ios::binary);
    out << "x";
    out.close();
    std::error_code error;
    if (!fs::exists(bad, error)) GTEST_SKIP() << "this file system refuses such names";
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_dir(dir(), entries));
    EXPECT_EQ(sorted_names(entries), std::vector<std::string>{"good.txt"});
  }
}

// Names on Linux are bytes: each one is listed as UTF-8 text that opens the same file again.
TEST_F(PlatformTest, NamesThatAreNoUtf8AreListedAsTextThatOpensThem) {
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    GTEST_SKIP() << "names here are UTF-16";
  } else {
    const char* names[] = {
        "b\xff.txt",              // a stray byte
        "\xb1\xa8\xb8\xe6.txt",  // GBK, as an old archive unpacks
        "\xe5\xb9.txt",          // a character cut short
        "\xed\xa0\x80.txt",      // an encoded surrogate
        "\xc0\xaf.txt",          // an overlong slash
        "\xee\xbe\x80.txt",      // a real U+EF80, the first character escapes use
        "\xee\xbf\xbf\xff.txt",  // the last one, then a stray byte
        "\xef\xbf\xbd.txt",      // U+FFFD as such
        "ok.txt",
    };
    // Each file holds its own raw name as content, so it can be told apart even when the listing
    // spells the name differently.
    for (const char* name : names) make_file(root_ / fs::path(std::string(name)), name);
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_dir(dir(), entries));
    // No name may be missing, and no two files may be merged into one entry.
    ASSERT_EQ(entries.size(), std::size(names));
    std::vector<std::string> contents;
    for (const platform::DirEntry& entry : entries) {
      EXPECT_TRUE(unicode::valid_utf8(entry.name)) << entry.name;
      // Joined with a backslash, so the escaped name also has to survive the handling of
      // separators.
      const std::string path = dir() + "\\" + entry.name;
      const auto status = platform::file_status(path);
      ASSERT_TRUE(status.has_value()) << entry.name;
      EXPECT_TRUE(status->regular);
      const auto content = platform::read_file(path);
      ASSERT_TRUE(content.has_value()) << entry.name;
      contents.push_back(*content);
    }
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    // Equal sorted contents mean that each listed name opened a different file. Had an escaped
    // byte and a real character of the same look been confused, one content would appear twice and
    // another not at all.
    EXPECT_EQ(contents, expected);
    // Valid names are listed as they are.
    EXPECT_NE(find_entry(entries, "ok.txt"), nullptr);
    // U+FFFD often stands for bytes that could not be read, but here it is a real part of a valid
    // name and must stay.
    EXPECT_NE(find_entry(entries, "\xef\xbf\xbd.txt"), nullptr);
  }
}

// A tree deeper than the system takes in one path, made and removed through the working
// folder, a part at a time, since std::filesystem hands the system whole paths.
class DeepTree {
 public:
  // One part of 15 names is about 3,000 bytes and fits the 4,096 bytes Linux takes in one path;
  // the next part would already go past it.
  static constexpr int PARTS = 4, LEVELS = 15;  // 60 names of 200 bytes: about 12,000 bytes
  // Each part is made by a relative path from inside the part before it, so no single call sees
  // more than one part. Afterwards the working folder is the deepest one.
  explicit DeepTree(const fs::path& root) : root_(root), back_(fs::current_path()) {
    fs::current_path(root_);
    for (int part = 0; part < PARTS; ++part) {
      fs::create_directories(part_path());
      fs::current_path(part_path());
    }
  }
  // Removes the parts from the deepest up. For part 3 it goes to the root, steps down three parts
  // and removes what lies below, then does the same for part 2, so a removal never has to reach
  // deeper than one part. Errors are swallowed because a destructor must not throw.
  ~DeepTree() {
    std::error_code ignored;
    for (int part = PARTS - 1; part >= 0; --part) {
      fs::current_path(root_, ignored);
      for (int i = 0; i < part; ++i) fs::current_path(part_path(), ignored);
      fs::remove_all(name(), ignored);
    }
    fs::current_path(back_, ignored);
  }
  // Called in the deepest folder, right after construction.
  void add_file(const std::string& file, const std::string& bytes) const {
    // The name is relative, so the file lands in whatever folder is current at the time of the
    // call.
    make_file(to_path(file), bytes);
  }
  // Spells the whole path to the deepest folder below the given one: 60 times a backslash and 200
  // letters, 12,060 bytes added.
  std::string text_below(const std::string& top) const {
    std::string text = top;
    for (int i = 0; i < PARTS * LEVELS; ++i) text += "\\" + name();
    return text;
  }

 private:
  // 200 bytes stay below the 255 that common file systems allow for one name.
  static std::string name() { return std::string(200, 'n'); }
  static fs::path part_path() {
    fs::path rel;
    for (int i = 0; i < LEVELS; ++i) rel /= name();
    return rel;
  }
  fs::path root_, back_;
};

// Paths longer than the system takes in one call still list, open and read.
TEST_F(PlatformTest, DeepPathsPastTheSystemLimitWork) {
  // Windows takes such paths whole in their \\?\ form; Wine, which runs these tests, keeps
  // every path as one Linux path and cannot make the tree at all.
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    GTEST_SKIP() << "long paths are the system's own on Windows";
  }
  // An optional lets the tree be built inside the try block and still live to the end of the test.
  // It is destroyed before TearDown runs, so the deep part is already gone when the fixture
  // removes its folder.
  std::optional<DeepTree> tree;
  try {
    tree.emplace(root_);
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "cannot make a tree this deep: " << e.what();
  }
  // Has to come before the working folder changes, since the file goes into the current folder.
  tree->add_file("深处.txt", "到底了");
  // Leaves the deep folder, so that the checks below must reach it by the long path alone.
  fs::current_path(root_);
  const std::string text = tree->text_below(dir());
  EXPECT_TRUE(platform::is_directory(text));
  EXPECT_TRUE(platform::is_directory(text + "\\"));
  EXPECT_TRUE(platform::exists(text + "\\深处.txt"));
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(text, entries));
  EXPECT_EQ(sorted_names(entries), std::vector<std::string>{"深处.txt"});
  const auto status = platform::file_status(text + "\\深处.txt");
  ASSERT_TRUE(status.has_value());
  // The size counts UTF-8 bytes: three characters of three bytes each, 9.
  EXPECT_EQ(status->size, std::string("到底了").size());
  EXPECT_EQ(platform::read_file(text + "\\深处.txt"), std::optional<std::string>("到底了"));
  EXPECT_FALSE(platform::exists(text + "\\missing.txt"));
}

TEST_F(PlatformTest, SymbolicLinksAreToldApart) {
  make_file(root_ / "target.txt", "0123456789");
  fs::create_directory(root_ / "folder");
  std::error_code error;
  fs::create_directory_symlink(root_ / "folder", root_ / "folder_link", error);
  // Each link is tried only if the one before it worked, so the first error is kept for the skip
  // message.
  if (!error) fs::create_symlink(root_ / "target.txt", root_ / "file_link", error);
  if (!error) fs::create_symlink(root_ / "gone.txt", root_ / "broken_link", error);
  if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();

  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(dir(), entries));
  struct Case {
    const char* name;
    platform::EntryKind kind;
  };
  // A link to a folder has a kind of its own. One whose target is missing cannot be seen to lead
  // to a folder and is listed as a file link.
  const Case cases[] = {
      {"target.txt", platform::EntryKind::file},
      {"folder", platform::EntryKind::directory},
      {"folder_link", platform::EntryKind::dir_link},
      {"file_link", platform::EntryKind::file_link},
      {"broken_link", platform::EntryKind::file_link},
  };
  EXPECT_EQ(entries.size(), std::size(cases));
  for (const Case& c : cases) {
    const auto* entry = find_entry(entries, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->kind, c.kind) << c.name;
  }

  // Status follows links: the linked file answers with its target's size.
  const auto linked = platform::file_status(at("file_link"));
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->size, 10u);
  // A broken link is listed above but has no target to answer for it, so it has no status and does
  // not exist.
  EXPECT_FALSE(platform::file_status(at("broken_link")).has_value());
  EXPECT_TRUE(platform::is_directory(at("folder_link")));
  EXPECT_FALSE(platform::exists(at("broken_link")));
}

TEST_F(PlatformTest, ModificationTimesAreCutTowardZero) {
  struct Case {
    std::chrono::nanoseconds written;
    std::int64_t expected;
  };
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Cutting toward zero and rounding down agree for times after 1970 and part only before it:
  // -100.5 seconds becomes -100.
  const Case cases[] = {
      {seconds(1700000000), 1700000000},
      {seconds(1700000000) + milliseconds(999), 1700000000},
      {seconds(86400) + milliseconds(1), 86400},
      {-seconds(100) - milliseconds(500), -100},  // before 1970: not floored to -101
  };
  const fs::path file = root_ / "t.txt";
  make_file(file, "t");
  for (const Case& c : cases) {
    std::error_code error;
    const std::chrono::sys_time<std::chrono::nanoseconds> when(c.written);
    // Uses the form that reports an error instead of throwing, so a refused time skips its row and
    // not the whole test.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when), error);
    if (error) continue;  // some file systems cannot hold times before 1970
    const auto status = platform::file_status(at("t.txt"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->mtime, c.expected) << c.written.count();
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_dir(dir(), entries));
    ASSERT_EQ(entries.size(), 1u);
    // The listing carries times of its own, so it must cut them the same way as file_status.
    EXPECT_EQ(entries[0].status.mtime, c.expected) << c.written.count();
  }
}

TEST_F(PlatformTest, ExistsAndIsDirectory) {
  make_file(root_ / "f.txt", "x");
  fs::create_directory(root_ / to_path("档案"));
  struct Case {
    std::string path;
    bool exists;
    bool directory;
  };
  // A trailing separator makes no difference to a folder. A path that goes on below a plain file
  // is simply absent, not an error.
  const Case cases[] = {
      {at("f.txt"), true, false},
      {at("档案"), true, true},
      {at("档案") + "\\", true, true},
      {at("nothing"), false, false},
      {at("f.txt/inner"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::exists(c.path), c.exists) << c.path;
    EXPECT_EQ(platform::is_directory(c.path), c.directory) << c.path;
  }
}

TEST_F(PlatformTest, AtomicFileCommitReplacesTheOldFileWhole) {
  // The old content is longer than the new, so a file overwritten in place without being shortened
  // would show in the final comparison.
  make_file(root_ / "set.ini", std::string(5000, 'o'));
  {
    platform::AtomicFile file(at("set.ini"));
    file.write("[main]\r\n");
    file.write("");
    file.write("quick = 0\r\n");
    // 8 bytes for the first line, none for the empty write and 11 for the last line.
    EXPECT_EQ(file.bytes_written(), 19u);
    // Until the commit the old content stays in place.
    EXPECT_EQ(platform::read_file(at("set.ini"))->size(), 5000u);
    file.commit();
    // After the commit the file is closed to writing, and a late write must be reported, not lost.
    EXPECT_THROW(file.write("late"), std::runtime_error);
  }
  EXPECT_EQ(platform::read_file(at("set.ini")), "[main]\r\nquick = 0\r\n");
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(dir(), entries));
  // The temporary beside the target must be gone as well.
  EXPECT_EQ(sorted_names(entries), std::vector<std::string>{"set.ini"});
}

TEST_F(PlatformTest, AtomicFileWithoutCommitLeavesTheOldFileAndNoTemporary) {
  make_file(root_ / to_path("清单.jsonl"), "old\r\n");
  {
    platform::AtomicFile file(at("清单.jsonl"));
    // The scope ends with no commit, which leaves it to the destructor to throw the new content
    // away.
    file.write(std::string(100000, 'n'));
  }
  EXPECT_EQ(platform::read_file(at("清单.jsonl")), "old\r\n");
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(dir(), entries));
  EXPECT_EQ(sorted_names(entries), std::vector<std::string>{"清单.jsonl"});
}

TEST_F(PlatformTest, TemporariesOfDeadRunsAreRemovedByTheNextWriter) {
  const std::string own = std::to_string(platform::current_process_id());
  // An id far above any a system hands out: no process has it.
  const std::string dead = "2147483000";
  // Of these names only the target's own name with .tmp and a dead process's number may be
  // removed. A suffix that is not wholly a number is no temporary of this kind, even when it
  // starts with a living id, and n.jsonl belongs to another target.
  for (const std::string& name : std::vector<std::string>{
           "m.jsonl.tmp" + dead, "m.jsonl.tmp" + own + "x", "m.jsonl.tmpabc", "m.jsonl.tmp",
        "n.jsonl.tmp" + dead, "m.jsonl"}) {
    make_file(root_ / to_path(name), "stale");
  }
  platform::AtomicFile file(at("m.jsonl"));
  file.write("new");
  // Calling finish first is allowed; the commit after it still puts the file in place.
  file.finish();
  file.commit();
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::list_dir(dir(), entries));
  EXPECT_EQ(sorted_names(entries),
            (std::vector<std::string>{"m.jsonl", "m.jsonl.tmp", "m.jsonl.tmp" + own + "x",
                                      "m.jsonl.tmpabc", "n.jsonl.tmp" + dead}));
  EXPECT_EQ(platform::read_file(at("m.jsonl")), "new");
  // Confirms what the cleanup relies on: the made-up id counts as dead and this process as
  // running.
  EXPECT_FALSE(platform::process_running(2147483000));
  EXPECT_TRUE(platform::process_running(platform::current_process_id()));
}

TEST_F(PlatformTest, OnlyRegularFilesAreOpenedForReading) {
  make_file(root_ / "f.txt", "text");
  fs::create_directories(root_ / "folder");
  // One object is opened several times in a row, and each call must judge its own path whatever
  // was open before.
  platform::InputFile file;
  EXPECT_TRUE(file.open(at("f.txt")));
  EXPECT_EQ(file.size(), 4u);
  // Linux lets a folder be opened for reading, so a successful open alone does not prove that the
  // path is a regular file.
  EXPECT_FALSE(file.open(at("folder")));
  EXPECT_FALSE(file.open(at("missing")));
  EXPECT_EQ(platform::read_file(at("folder")), std::nullopt);
  EXPECT_TRUE(platform::file_status(at("f.txt"))->regular);
  EXPECT_FALSE(platform::file_status(at("folder"))->regular);
}

TEST_F(PlatformTest, WriteFileAtomicCreatesAndFailsWithThePath) {
  platform::write_file_atomic(at("new.html"), "<html>");
  EXPECT_EQ(platform::read_file(at("new.html")), "<html>");

  // The folder is missing, so there is no place for the new file; writing must not create the
  // folder either, as the last check shows.
  const std::string unwritable = platform::join_path(at("no_such_folder"), "x.txt");
  try {
    platform::write_file_atomic(unwritable, "x");
    FAIL() << "writing into a missing folder must fail";
  } catch (const std::runtime_error& e) {
    // The message must hold the path as the caller spelled it.
    EXPECT_NE(std::string(e.what()).find(unwritable), std::string::npos) << e.what();
  }
  EXPECT_FALSE(platform::exists(at("no_such_folder")));
}

TEST_F(PlatformTest, CreateDirsMakesEveryMissingParent) {
  // Mixes both separators, has a Chinese name in the middle and ends in a separator, all in one
  // path.
  const std::string deep = dir() + "/manifests/收件箱\\2024/";
  platform::create_dirs(deep);
  EXPECT_TRUE(fs::is_directory(root_ / "manifests" / to_path("收件箱") / "2024"));
  platform::create_dirs(deep);  // already there: nothing to do, no error

  make_file(root_ / "blocker", "x");
  // A file standing where the folder should be is an error, unlike a folder that is already there.
  EXPECT_THROW(platform::create_dirs(at("blocker")), std::runtime_error);
  try {
    platform::create_dirs(platform::join_path(at("blocker"), "below"));
    FAIL() << "a file in the way must stop the creation";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("blocker"), std::string::npos) << e.what();
  }
}

TEST_F(PlatformTest, ReadFileStopsAtTheLimit) {
  // The explicit length keeps the bytes after the zero. The CR LF shows whether reading changes
  // line ends.
  make_file(root_ / "data.bin", std::string("abc\0\r\ndef", 9));
  struct Case {
    std::uint64_t limit;
    std::string expected;
  };
  // A limit of zero gives empty text, not a failure. The largest possible limit must work like no
  // limit, so it cannot be used as a buffer size or have anything added to it.
  const Case cases[] = {
      {0, ""},
      {3, "abc"},
      {5, std::string("abc\0\r", 5)},
      {9, std::string("abc\0\r\ndef", 9)},
      {1000, std::string("abc\0\r\ndef", 9)},
      {UINT64_MAX, std::string("abc\0\r\ndef", 9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::read_file(at("data.bin"), c.limit), c.expected) << c.limit;
  }
  make_file(root_ / "empty.txt", "");
  // An empty file gives empty text, while a missing file or a folder gives no value, so callers
  // can tell them apart.
  EXPECT_EQ(platform::read_file(at("empty.txt")), "");
  EXPECT_EQ(platform::read_file(at("missing.txt")), std::nullopt);
  EXPECT_EQ(platform::read_file(dir()), std::nullopt);
}

TEST(PlatformPaths, JoinPathAddsOneSeparatorWhereNeeded) {
  const std::string sep(1, platform::native_separator());
  struct Case {
    std::string dir, name, expected;
  };
  // Either kind of separator at the end of the folder is enough on any system. An empty folder
  // gets none, since "/set.ini" would name a file in the root folder.
  const Case cases[] = {
      {"base", "set.ini", "base" + sep + "set.ini"},
      {"base/", "set.ini", "base/set.ini"},
      {"C:\\", "set.ini", "C:\\set.ini"},
      {"资料", "清单.jsonl", "资料" + sep + "清单.jsonl"},
      {"", "set.ini", "set.ini"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::join_path(c.dir, c.name), c.expected) << c.dir << " + " << c.name;
  }
  EXPECT_EQ(platform::native_line_end(), sep == "\\" ? "\r\n" : "\n");
}

TEST(PlatformPlaces, ExecutableDirIsAnExistingFolder) {
  const std::string dir = platform::executable_dir();
  // Must hold before the checks of the last character, which an empty string does not have.
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(platform::is_directory(dir)) << dir;
  EXPECT_TRUE(to_path(dir).is_absolute()) << dir;
  if (dir.size() > 3) {
    EXPECT_NE(dir.back(), '/') << dir;
    EXPECT_NE(dir.back(), '\\') << dir;
  }
}

TEST(PlatformPlaces, LocalTimeTextMatchesTheCalendar) {
  // The expected text comes from the C library's own local time, so the test holds in whatever
  // time zone it runs.
  for (const std::int64_t seconds : {std::int64_t{0}, std::int64_t{1700000000},
                                     std::int64_t{1719792000}}) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::ostringstream expected;
    expected << std::put_time(std::localtime(&t), "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(platform::local_time_text(seconds), expected.str()) << seconds;
  }
}

TEST(PlatformRunLock, HeldByOneHolderAtATime) {
  test_support::TempDir dir("ql_run_lock_");
  const std::string path = test_support::text_of(dir.path() / "running.lock");
  {
    std::optional<platform::RunLock> first = platform::RunLock::take(path);
    ASSERT_TRUE(first.has_value());
    // The lock also shuts out a second taker within the same process.
    EXPECT_FALSE(platform::RunLock::take(path).has_value());
    // Moving the lock keeps it held.
    std::optional<platform::RunLock> moved(std::move(first));
    // Would succeed if moving had let go of the lock.
    EXPECT_FALSE(platform::RunLock::take(path).has_value());
  }
  // Both optionals are gone by now, so the lock must be free. The one taken here is a temporary
  // and is released at the end of this statement.
  EXPECT_TRUE(platform::RunLock::take(path).has_value());
  // A lock in a folder that does not exist cannot be made.
  EXPECT_FALSE(platform::RunLock::take(test_support::text_of(dir.path() / "no" / "x")));
}

TEST(PlatformOwnerOnly, TheOwnerKeepsReadingAMissingFileIsRefused) {
  test_support::TempDir dir("ql_owner_only_");
  const std::string path = test_support::text_of(dir.path() / "secret.ini");
  platform::write_file_atomic(path, "token = x");
  platform::make_owner_only(path);
  // The limits must not shut out the process that set them.
  EXPECT_EQ(platform::read_file(path), "token = x");
  if (platform::native_separator() == '/') {
    // Linux tells the permissions in the mode; Windows in an access list this test cannot see.
    EXPECT_EQ(fs::status(dir.path() / "secret.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // A missing file raises an error, so a caller cannot believe a file is protected when there is
  // none.
  EXPECT_THROW(platform::make_owner_only(test_support::text_of(dir.path() / "missing")),
               std::runtime_error);
}

}  // namespace
