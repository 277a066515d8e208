/*
 * Checks how files kept under an old computer name pass to the new name when the stored identity
 * matches. The fixture lays out a manifest folder and a state folder in a temporary directory,
 * calls the function under test for the name 新名, and compares the file names before and after.
 * Where the answer is uncertain, nothing may be returned and no file may move. The last test
 * covers writing the identity that this decision relies on.
 */
#include "cli/renamed_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::text_of;
using test_support::u8path;

// Public: the table of cases below arranges its folders through it.
class RenamedMachine : public ::testing::Test {
 public:
  void put(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The old computer "旧名" with its manifest, state and identity.
  void old_files(const std::string& name = "旧名", const std::string& id = "id-1") const {
    put(manifests / u8path("manifest-" + name + ".jsonl"), "m-" + name);
    put(state / u8path(name + ".jsonl"), "s-" + name);
    // adopt() passes a bare id-1, so the move in the first test succeeds only if the CR LF stored
    // here is left out of the comparison.
    put(state / u8path(name + ".id"), id + "\r\n");
  }
  std::optional<std::string> adopt(const std::string& id = "id-1") const {
    return cli::adopt_renamed_files(text_of(manifests), text_of(state), "新名", id);
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& folder : {manifests, state}) {
      // directory_iterator throws on a missing folder, and the case without a state folder has
      // neither.
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        out.insert(text_of(entry.path().filename()));
      }
    }
    return out;
  }

  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both are built from it.
  TempDir dir{"ql_renamed_"};
  fs::path manifests = dir.path() / "manifests";
  fs::path state = dir.path() / ".scan_state";
};

TEST_F(RenamedMachine, TheOneOldNameOfThisComputerGoesOverToTheNewName) {
  old_files();
  EXPECT_EQ(adopt(), "旧名");
  EXPECT_EQ(names(), (std::set<std::string>{"manifest-新名.jsonl", "新名.jsonl", "新名.id"}));
  std::ifstream in(manifests / u8path("manifest-新名.jsonl"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "m-旧名");
  // Done once: the new name has its state now.
  EXPECT_EQ(adopt(), std::nullopt);
}

TEST_F(RenamedMachine, NothingMovesWithoutASureAnswer) {
  struct Case {
    const char* what;
    void (*arrange)(const RenamedMachine&);
    std::string id;
  };
  const Case cases[] = {
      {"another computer's files", [](const RenamedMachine& t) { t.old_files("别人", "id-2"); },
       "id-1"},
      {"no identity known", [](const RenamedMachine& t) { t.old_files(); }, ""},
      {"two old names",
       [](const RenamedMachine& t) {
         // Both names get the default id-1, so the identity fits two and neither may be chosen.
         t.old_files("甲");
         t.old_files("乙");
       },
       "id-1"},
      {"the new name has a state",
       [](const RenamedMachine& t) {
         t.old_files();
         t.put(t.state / u8path("新名.jsonl"), "s");
       },
       "id-1"},
      {"the new name has a manifest",
       [](const RenamedMachine& t) {
         t.old_files();
         t.put(t.manifests / u8path("manifest-新名.jsonl"), "copied in");
       },
       "id-1"},
      {"no state folder", [](const RenamedMachine&) {}, "id-1"},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so files of the previous case would otherwise count in this
    // one.
    fs::remove_all(manifests);
    fs::remove_all(state);
    c.arrange(*this);
    const std::set<std::string> before = names();
    EXPECT_EQ(adopt(c.id), std::nullopt) << c.what;
    EXPECT_EQ(names(), before) << c.what;
  }
}

TEST_F(RenamedMachine, TheIdentityIsRememberedOnceKnown) {
  cli::remember_identity(text_of(state), "新名", "");
  EXPECT_FALSE(fs::exists(state / u8path("新名.id")));
  cli::remember_identity(text_of(state), "新名", "id-9");
  std::ifstream in(state / u8path("新名.id"));
  std::string id;
  std::getline(in, id);
  EXPECT_EQ(id, "id-9");
}

}  // namespace
