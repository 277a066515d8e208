
/*
 * Fixes the format of the scan state file and the rules for reading it back. The tests cover
 * path_key, which makes the keys of entries, then load_state on hand-written bytes, then
 * save_state, whose output is compared byte for byte and loaded again. Loaded states with entries
 * also go through a check that the key index agrees with the ordered entry list. The file tests
 * share a fixture that keeps what they write in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <tuple>

#include "formats/scan_state.h"

#include "temp_dir.h"

namespace {

// Takes a number so that the cases just below and above STATE_VERSION keep their meaning when the
// version is raised.
std::string header(int version) { return "#v=" + std::to_string(version) + "\r\n"; }
// The first line of every state file this build writes.
const std::string CURRENT = header(scan_state::STATE_VERSION);

namespace fs = std::filesystem;

// State files store these keys, so a change in folding or hashing would make existing entries
// unfindable. Letter case is folded, hence one key for abc and ABC, but separators are not
// unified: C:/Docs\A.TXT and c:\docs\a.txt get different keys.
TEST(PathKey, LowerCasedPathFingerprint) {
  // Expected values: hashlib.md5(path.lower().encode()).hexdigest()[:16] in Python.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "900150983cd24fb0"},
      {"ABC", "900150983cd24fb0"},
      {"", "d41d8cd98f00b204"},
      {"D:\\教务处\\2024\\课表.XLSX", "76a67230906843e6"},
      // A capital sigma ends a word before "\" but not before ".TXT": the dot is skipped when
      // looking for a following letter.
      {"C:\\ΟΔΟΣ\\ΟΔΟΣ", "2baad850aec30eca"},
      {"C:\\ΟΔΟΣ\\ΟΔΟΣ.TXT", "bdea963165f7df3e"},
      {"C:\\οδοσ\\οδοσ.txt", "40141da5ad75e46c"},
      // İ becomes i and a combining dot above, as the full mapping says.
      {"C:\\İstanbul\\a.txt", "df067fdd83f90b8a"},
      {"C:\\i\xCC\x87stanbul\\a.txt", "df067fdd83f90b8a"},
      // Separators are hashed as written: the server sees the same text.
      {"C:/Docs\\A.TXT", "f9f858a47c8062bd"},
      {"c:\\docs\\a.txt", "1759565c1d80011a"},
      {"ＡＢＣ.TXT", "18c5fbda82bc5c1b"},
      {"ẞ.TXT", "f4cbf34d0e7f2c39"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(scan_state::path_key(path), key) << path;
}

using Row = std::tuple<std::string, std::int64_t, std::int64_t, std::string>;

std::vector<Row> rows_of(const scan_state::ScanState& state) {
  std::vector<Row> rows;
  for (const scan_state::StateEntry& e : state.entries) {
    rows.emplace_back(e.key, e.mtime, e.size, e.snippet);
  }
  return rows;
}

// The index must agree with the entries, or lookups would miss what the file holds.
void expect_index_matches(const scan_state::ScanState& state) {
  // As each entry is looked up below, equal sizes rule out index keys left without an entry.
  EXPECT_EQ(state.positions.size(), state.entries.size());
  for (const scan_state::StateEntry& e : state.entries) {
    const scan_state::StateEntry* found = scan_state::find_entry(state, e.key);
    ASSERT_NE(found, nullptr) << e.key;
    // Compares addresses: two entries with the same key would fail here, as one lookup can give
    // only one of them.
    EXPECT_EQ(found, &e);
  }
}

using test_support::u8path;
using test_support::text_of;

std::string read_bytes(const fs::path& path) {
  // Binary mode keeps CR LF as written on Windows too, where text mode would turn it into LF.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StateFileTest : public ::testing::Test {
 protected:

  std::string at(std::string_view rel) const { return text_of(dir_ / u8path(rel)); }

  void write(std::string_view rel, std::string_view bytes) const {
    // The temporary stream truncates an old file and is closed at the end of the statement, so a
    // load that follows sees just these bytes. Parent folders are not created.
    std::ofstream(dir_ / u8path(rel), std::ios::binary) << bytes;
  }

  // Must stay declared before dir_, which is initialised from it.
  test_support::TempDir temp_{"ql_state_"};
  fs::path dir_ = temp_.path();
};

// Two kinds of fault differ. A line with invalid UTF-8 or a malformed number ends the reading, and
// the entries before it stay, even if no version line was seen. A missing, unknown or
// contradictory version in a file read to its end drops everything: the current header followed
// later by #v=4 gives no rows, though each is accepted alone.
TEST_F(StateFileTest, LoadFollowsTheReadingAndDamageRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Row> rows;
  };
  const std::string BOM = "\xEF\xBB\xBF";
  // Other faults cost one line only: fewer than three tabs, a number beyond 64 bits, or a last
  // line without its line end. So 99999999999999999999 loses k1 while k2 is still read. The third
  // tab is the last separator, and later tabs belong to the snippet.
  const std::vector<Case> cases = {
      {"version line then entries", "#v=2\r\nk1\t1\t2\tone\r\nk2\t3\t4\t二\r\n",
       {{"k1", 1, 2, "one"}, {"k2", 3, 4, "二"}}},
      {"no version line", "k1\t1\t2\tone\r\nk2\t3\t4\ttwo\r\n", {}},
      {"a later other version", "#v=2\r\nk1\t1\t2\tone\r\n#v=1\r\nk2\t3\t4\ttwo\r\n", {}},
      {"version with a trailing blank", "#v=2 \r\nk1\t1\t2\tone\r\n", {}},
      {"version with a leading zero", "#v=02\r\nk1\t1\t2\tone\r\n", {}},
      {"byte-order mark before the version", BOM + "#v=2\r\nk1\t1\t2\tone\r\n", {}},
      {"version after entries", "k1\t1\t2\tone\r\n#v=2\r\nk2\t3\t4\ttwo\r\n",
       {{"k1", 1, 2, "one"}, {"k2", 3, 4, "two"}}},
      {"blank lines and lines with fewer than three tabs",
       "\r\n#v=2\r\n\r\nno tabs\r\ntwo\ttabs\tonly\r\nk1\t1\t2\tone\r\n\r\n",
       {{"k1", 1, 2, "one"}}},
      {"LF, CR and CR LF line ends", "#v=2\nk1\t1\t2\tone\rk2\t3\t4\ttwo\r\nk3\t5\t6\tthree\n",
       {{"k1", 1, 2, "one"}, {"k2", 3, 4, "two"}, {"k3", 5, 6, "three"}}},
      // A write cut short: the last line lost its line end, and perhaps part of its snippet.
      {"a last line without its line end is left out",
       "#v=2\r\nk1\t1\t2\tone\r\nk2\t3\t4\t年度工作", {{"k1", 1, 2, "one"}}},
      {"a last line cut inside a character is left out",
       "#v=2\r\nk1\t1\t2\tone\r\nk2\t3\t4\t年度\xE5\xB7", {{"k1", 1, 2, "one"}}},
      {"a last line cut between CR and LF is whole", "#v=2\r\nk1\t1\t2\tone\r",
       {{"k1", 1, 2, "one"}}},
      {"non-numeric time ends the reading", "#v=2\r\nk1\t1\t2\tone\r\nk2\tabc\t4\ttwo\r\nk3\t5\t6\tthree\r\n",
       {{"k1", 1, 2, "one"}}},
      {"damage keeps entries even without a version line", "k1\t1\t2\tone\r\nk2\tabc\t4\ttwo\r\n#v=2\r\n",
       {{"k1", 1, 2, "one"}}},
      {"non-numeric size ends the reading", "#v=2\r\nk1\t1\t2x\tone\r\nk2\t3\t4\ttwo\r\n", {}},
      {"empty time ends the reading", "#v=2\r\nk1\t1\t2\tone\r\nk2\t\t4\ttwo\r\n", {{"k1", 1, 2, "one"}}},
      {"blank inside a number ends the reading", "#v=2\r\nk1\t1\t2\tone\r\nk2\t1 0\t4\ttwo\r\n",
       {{"k1", 1, 2, "one"}}},
      {"invalid UTF-8 ends the reading", "#v=2\r\nk1\t1\t2\tone\r\nk2\t3\t4\t\xFF\r\nk3\t5\t6\tthree\r\n",
       {{"k1", 1, 2, "one"}}},
      {"an encoded surrogate is invalid UTF-8", "#v=2\nk1\t1\t2\tone\nk2\t3\t4\t\xED\xA0\x80\nk3\t5\t6\tthree\n",
       {{"k1", 1, 2, "one"}}},
      {"the later of two equal keys wins in the first place",
       "#v=2\r\nk1\t1\t2\tone\r\nk2\t3\t4\ttwo\r\nk1\t5\t6\tthree\r\n",
       {{"k1", 5, 6, "three"}, {"k2", 3, 4, "two"}}},
      {"signs and blanks around numbers",
       "#v=2\r\nk1\t -1700000000 \t+7\tone\r\nk2\t\xE3\x80\x80" "8\xE3\x80\x80\t-0\ttwo\r\n",
       {{"k1", -1700000000, 7, "one"}, {"k2", 8, 0, "two"}}},
      {"the snippet keeps tabs and trailing blanks", "#v=2\r\nk1\t1\t2\ta\tb  \r\nk2\t3\t4\t\r\n",
       {{"k1", 1, 2, "a\tb  "}, {"k2", 3, 4, ""}}},
      {"full-width digits are digits", "#v=2\r\nk1\t１２\t３\tone\r\n", {{"k1", 12, 3, "one"}}},
      {"a number too large for any file is left out", "#v=2\r\nk1\t99999999999999999999\t2\tone\r\nk2\t3\t4\ttwo\r\n",
       {{"k2", 3, 4, "two"}}},
      {"the extreme 64-bit values", "#v=2\r\nk1\t-9223372036854775808\t9223372036854775807\tx\r\n",
       {{"k1", INT64_MIN, INT64_MAX, "x"}}},
      {"version line only", "#v=2\r\n", {}},
      {"an older version", "#v=3\r\nk1\t1\t2\tone\r\n", {{"k1", 1, 2, "one"}}},
      {"an older version still", "#v=4\r\nk1\t1\t2\tone\r\n", {{"k1", 1, 2, "one"}}},
      {"the version before", header(scan_state::STATE_VERSION - 1) + "k1\t1\t2\tone\r\n",
       {{"k1", 1, 2, "one"}}},
      {"the current version", CURRENT + "k1\t1\t2\tone\r\n", {{"k1", 1, 2, "one"}}},
      {"two versions in one file", CURRENT + "k1\t1\t2\tone\r\n#v=4\r\n", {}},
      {"a version from the future", header(scan_state::STATE_VERSION + 1) + "k1\t1\t2\tone\r\n",
       {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    write("state.jsonl", c.text);
    const scan_state::ScanState state = scan_state::load_state(at("state.jsonl"));
    EXPECT_EQ(rows_of(state), c.rows) << c.what;
    expect_index_matches(state);
  }
}

// A missing file and a folder in its place both give an empty state, not an exception, so a first
// scan can load before anything was saved.
TEST_F(StateFileTest, NoFileOrAnUnreadableOneIsNoState) {
  EXPECT_TRUE(scan_state::load_state(at("missing.jsonl")).entries.empty());
  fs::create_directories(dir_ / "a_folder.jsonl");
  EXPECT_TRUE(scan_state::load_state(at("a_folder.jsonl")).entries.empty());
}

TEST_F(StateFileTest, SaveWritesTheExactLinesAndLoadReadsThemBack) {
  scan_state::ScanState state;
  scan_state::put_entry(
      state, {"0123456789abcdef", 1725237015, 2418311, "图片，存放于「照片／2024运动会」目录"});
  // A time before 1970, a zero size and blanks at both ends must survive, since only tabs part the
  // fields.
  scan_state::put_entry(state, {"fedcba9876543210", -86400, 0, "  blanks kept  "});
  scan_state::put_entry(state, {"00000000000000ff", 5, 6, "first"});
  // Storing a key again keeps its place.
  scan_state::put_entry(state, {"0123456789abcdef", 7, 8, "again"});

  // Neither folder exists yet, so save_state has to make both.
  const std::string path = at("新目录/更深/本机.jsonl");
  scan_state::save_state(path, state);
  EXPECT_EQ(read_bytes(u8path(path)),
            CURRENT +
            "0123456789abcdef\t7\t8\tagain\r\n"
            "fedcba9876543210\t-86400\t0\t  blanks kept  \r\n"
            "00000000000000ff\t5\t6\tfirst\r\n");
  const scan_state::ScanState loaded = scan_state::load_state(path);
  // Order is compared too: the key stored twice stays first, with its second values 7 and 8.
  EXPECT_EQ(rows_of(loaded), rows_of(state));
  expect_index_matches(loaded);

  // An empty state replaces the file with the version line alone, and nothing else is left.
  scan_state::save_state(path, {});
  EXPECT_EQ(read_bytes(u8path(path)), CURRENT);
  // Counts the folder's entries: a temporary file left beside the state would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(u8path(path).parent_path()), {}), 1);
}

// A regular file stands where the state's folder would have to be. The error must reach the caller
// as a std::runtime_error, and the file in the way must keep its content.
TEST_F(StateFileTest, SaveBelowAFileThrows) {
  write("not_a_folder", "x");
  scan_state::ScanState state;
  scan_state::put_entry(state, {"k", 3, 4, "new"});
  EXPECT_THROW(scan_state::save_state(at("not_a_folder/state.jsonl"), state), std::runtime_error);
  EXPECT_EQ(read_bytes(dir_ / "not_a_folder"), "x");
}

}  // namespace
