
/*
 * Tests how the server keeps manifests on disk, one file for each machine. The first tests take
 * manifest_file_name() alone. The next saves through one Store, then opens a second on the same
 * folder to play a restart, where load() has to rebuild the counts from the files. The last lets
 * eight threads save into one Store. The local manifest() gives the same bytes for the same
 * arguments, so whole files can be compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/manifest.h"
#include "netserver/store.h"
#include "platform/platform.h"

#include "temp_dir.h"

namespace {

using netserver::manifest_file_name;
using test_support::TempDir;
using test_support::text_of;

// Whatever a machine calls itself, its file stays one plain name inside the data folder.
TEST(NetserverStore, MachineNamesNeverLeaveTheFolder) {
  // Path steps, drive and share prefixes, Windows device names, a line break, wildcards, names far
  // too long, and one harmless Chinese name.
  const std::vector<std::string> hostile = {
      "..", ".", "../../etc/passwd", "..\\..\\Windows\\win.ini", "C:\\boot.ini", "/etc/shadow",
      "a/b", "CON", "NUL.txt", "x\ny", "name with spaces", "*?<>|\"", "\xe6\x95\x99\xe5\x8a\xa1",
      std::string(300, 'A'), std::string(100, '/') + "x", "\\\\server\\share", "a:b"};
  std::set<std::string> seen;
  for (const std::string& machine : hostile) {
    const std::string name = manifest_file_name(machine);
    SCOPED_TRACE(machine);
    ASSERT_EQ(name.rfind("manifest-", 0), 0u) << name;
    ASSERT_EQ(name.substr(name.size() - 6), ".jsonl") << name;
    // The prefix manifest- takes 9 bytes and .jsonl takes 6, together the 15 that are cut away.
    const std::string middle = name.substr(9, name.size() - 15);
    for (const char c : middle) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes from 0x80 up belong to UTF-8 characters and may stay. Of ASCII only letters, digits,
      // hyphen and underscore pass, so no dot, slash or colon can form a path.
      EXPECT_TRUE(b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= '0' && c <= '9') || c == '-' || c == '_')
          << name;
    }
    // The prefix, up to 60 bytes of readable name, a hyphen, 16 more characters and the suffix: 92
    // bytes at most, even for the name of 300 letters.
    EXPECT_LE(name.size(), 9u + 60u + 1u + 16u + 6u);
    seen.insert(name);
  }
  // Names such as a/b and a:b would fall together if the forbidden characters were merely
  // replaced.
  EXPECT_EQ(seen.size(), hostile.size()) << "two machines share a file";
}

TEST(NetserverStore, NamesStayApartOnCaseBlindFileSystems) {
  const std::string upper = manifest_file_name("PC01");
  const std::string lower = manifest_file_name("pc01");
  EXPECT_EQ(upper.rfind("manifest-PC01-", 0), 0u) << upper;
  auto fold = [](std::string s) {
    // tolower is undefined for negative values, which bytes of Chinese text would be as a signed
    // char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_NE(fold(upper), fold(lower));
  // The name must come out the same each time, or a later save would add a file where it should
  // replace one.
  EXPECT_EQ(manifest_file_name("教务处"), manifest_file_name("教务处"));
  EXPECT_EQ(manifest_file_name("教务处").rfind("manifest-教务处-", 0), 0u);
}

std::string manifest(const std::string& machine, int records) {
  std::string bytes = manifest::manifest_header_line(machine, "2026-01-01 00:00:00", {"D:\\"});
  for (int i = 0; i < records; ++i) {
    manifest::ManifestRecord r;
    r.p = "D:\\" + machine + "\\" + std::to_string(i) + ".docx";
    r.n = std::to_string(i) + ".docx";
    r.e = "docx";
    r.t = "x";
    bytes += manifest::manifest_record_line(r);
  }
  return bytes;
}

TEST(NetserverStore, SavesReplaceWholeFilesAndSurviveARestart) {
  TempDir dir("ql-store-");
  const std::string folder = text_of(dir.path() / "manifests");
  std::vector<std::string> notes;
  const auto note = [&](const std::string& line) { notes.push_back(line); };
  {
    netserver::Store store(folder, 1 << 20);
    store.load(note);
    // save() returns the rows of all machines together: 3, then 3 + 5 = 8, then 8 - 3 + 1 = 6 once
    // A's manifest is replaced.
    EXPECT_EQ(store.save("A", manifest("A", 3), 3), 3u);
    EXPECT_EQ(store.save("B", manifest("B", 5), 5), 8u);
    EXPECT_EQ(store.save("A", manifest("A", 1), 1), 6u);  // replaces A's three
  }
  // Something that is not a stored manifest is left alone and named.
  platform::write_file_atomic(platform::join_path(folder, "manifest-stray.jsonl"), "junk");
  // A save that a kill cut off left its temporary file: a dead process's goes, a live one's stays.
  const std::string a_file = platform::join_path(folder, manifest_file_name("A"));
  const std::string dead = a_file + ".tmp999999999";
  // This process's own id is sure to be running, so load() must take the file for a save still
  // under way.
  const std::string live = a_file + ".tmp" + std::to_string(platform::current_process_id());
  platform::write_file_atomic(dead, manifest("A", 2).substr(0, 40));
  platform::write_file_atomic(live, manifest("A", 2).substr(0, 40));
  netserver::Store again(folder, 1 << 20);
  again.load(note);
  EXPECT_FALSE(platform::exists(dead));
  EXPECT_TRUE(platform::exists(live));
  platform::remove_file(live);
  ASSERT_EQ(again.machines().size(), 2u);
  EXPECT_EQ(again.machines()[0].name, "A");
  EXPECT_EQ(again.machines()[0].rows, 1u);
  EXPECT_EQ(again.machines()[1].rows, 5u);
  EXPECT_EQ(again.total_rows(), 6u);
  // A's file still holds its last full save, untouched by the half-written ones beside it.
  EXPECT_EQ(*platform::read_file(platform::join_path(folder, manifest_file_name("A"))),
            manifest("A", 1));
  // Both loads write to the same notes, so one note means that neither the first load nor the
  // removal of the dead file reported anything.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("manifest-stray.jsonl"), std::string::npos);
}

// Many machines saving at once, each several times: every file ends as one whole manifest of
// its own machine.
TEST(NetserverStore, ConcurrentSavesNeverMix) {
  TempDir dir("ql-store-");
  const std::string folder = text_of(dir.path() / "m");
  netserver::Store store(folder, 1 << 20);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied, because the loop goes on changing it while the thread runs; store is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&store, t] {
      for (int round = 0; round < 5; ++round) {
        // Threads t and t + 4 share a machine but save different row counts. PC1 gets 51 rows from
        // one and 55 from the other, so a mixture of the two would equal neither.
        const std::string machine = "PC" + std::to_string(t % 4);
        store.save(machine, manifest(machine, 50 + t), 50 + t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int m = 0; m < 4; ++m) {
    const std::string machine = "PC" + std::to_string(m);
    const std::string bytes = *platform::read_file(platform::join_path(folder, manifest_file_name(machine)));
    // One of the two writers of this machine won, whole.
    EXPECT_TRUE(bytes == manifest(machine, 50 + m) || bytes == manifest(machine, 54 + m)) << machine;
  }
  EXPECT_EQ(store.machines().size(), 4u);
}

}  // namespace
