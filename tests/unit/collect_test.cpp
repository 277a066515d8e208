
/*
 * Checks the path from a folder of JSON-lines manifests to one merged list of machines, using
 * small files written into a temporary directory. Collecting turns an inbox and an own manifest
 * into an ordered list of paths, loading turns a path into a header, records and a damage count,
 * and merging turns the paths into one entry per machine name. Trouble with single files or lines
 * is reported as text in a notes vector or a returned string, while loading one unreadable file,
 * or merging without any records, throws. The expected strings are compared whole, so a change of
 * wording in the messages must be made here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "formats/manifest_reader.h"
#include "page/collect.h"
#include "platform/file_names.h"
#include "platform/platform.h"
#include "scan/scan.h"

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::u8path;
using test_support::text_of;

// Gives each test its own directory plus helpers that build files below it. Paths pass between
// helpers and tests as text, and `u8path` and `text_of` convert at the edges, so names such as
// `manifest-张.jsonl` take the same route as ASCII ones.
class CollectTest : public ::testing::Test {
 protected:

  std::string at(std::string_view rel) const { return text_of(dir_ / u8path(rel)); }

  // Creates missing parent folders, so a test can name `in/x.jsonl` without setup, and replaces a
  // file that already has that name, which the table-driven tests rely on when they reuse one name
  // for many cases.
  std::string write(std::string_view rel, std::string_view content) const {
    const fs::path path = dir_ / u8path(rel);
    fs::create_directories(path.parent_path());
    // Binary mode keeps `\r\n`, a lone `\r` and zero bytes exactly as given, which the
    // line-splitting cases depend on. The stream is a temporary, so it is flushed and closed at
    // the end of this statement, before the caller reads the file.
    std::ofstream(path, std::ios::binary) << content;
    return text_of(path);
  }

  // A manifest of `count` records for `machine` (no header when machine is empty).
  std::string manifest(std::string_view rel, std::string_view machine, int count,
                       std::string_view scanned_at = "2024-01-01 00:00:00") const {
    std::string text;
    if (!machine.empty()) {
      text += "{\"machine\": \"" + std::string(machine) + "\", \"scanned_at\": \"" +
              std::string(scanned_at) + "\"}\r\n";
    }
    for (int i = 0; i < count; ++i) {
      // The backslashes are escaped twice, once for C++ and once for JSON: the file holds
      // `D:\\f\\0.txt`, which parses to `D:\f\0.txt`. The index keeps the paths within one
      // manifest distinct.
      text += "{\"p\": \"D:\\\\f\\\\" + std::to_string(i) + ".txt\", \"e\": \"txt\", \"t\": \"x\"}\r\n";
    }
    return write(rel, text);
  }

  // Must stay declared before `dir_`: members are initialised in declaration order, and `dir_`
  // takes its value from this object.
  test_support::TempDir temp_{"ql_collect_"};
  fs::path dir_ = temp_.path();
};

std::vector<std::string> names_of(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(text_of(u8path(p).filename()));
  return out;
}

TEST_F(CollectTest, OwnManifestFirstThenInboxInCodePointOrder) {
  for (const char* name : {"manifest-ZHANG.jsonl", "manifest-A.jsonl", "manifest-PC.jsonl",
                           "manifest-张.jsonl", "other.jsonl", "manifest-B.json", "Manifest-C.jsonl"}) {
    write(std::string("in/") + name, "");
  }
  fs::create_directories(dir_ / "in" / "manifest-dir.jsonl");  // matched, but no file
  const std::string inbox = at("in");
  const std::string own = at("in/manifest-PC.jsonl");

  // `manifest-B.json` and `other.jsonl` miss the pattern and so are absent. 张 sorts after Z
  // because its code point is far above ASCII. Where case is ignored, `Manifest-C.jsonl` goes
  // ahead of `manifest-A.jsonl`, since `M` (0x4D) is below `m` (0x6D); the own manifest still
  // precedes both.
  std::vector<std::string> expected = {"manifest-PC.jsonl", "manifest-A.jsonl", "manifest-ZHANG.jsonl",
                                       "manifest-张.jsonl"};
  // The pattern matches as the platform matches names: Windows ignores letter case.
  if (platform::file_names_ignore_case()) expected.insert(expected.begin() + 1, "Manifest-C.jsonl");
  std::vector<std::string> notes;
  EXPECT_EQ(names_of(offline::collect_manifests(inbox, own, &notes)), expected);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "[跳过] 不是普通文件：" + platform::join_path(inbox, "manifest-dir.jsonl"));
  // The same file spelled differently still occurs once, as given.
  const std::string own_other_spelling = at("in/../in/./manifest-PC.jsonl");
  // An unchanged size shows that the own manifest is recognised in the inbox although the two
  // texts differ; comparing path strings alone would list it twice.
  const auto spelled = offline::collect_manifests(inbox, own_other_spelling);
  EXPECT_EQ(spelled.front(), own_other_spelling);
  EXPECT_EQ(spelled.size(), expected.size());
  // Confined to such platforms because elsewhere the upper-case spelling would name a file that
  // does not exist.
  if (platform::file_names_ignore_case()) {
    EXPECT_EQ(offline::collect_manifests(inbox, at("IN/MANIFEST-pc.JSONL")).size(), expected.size());
  }
}

TEST_F(CollectTest, MissingPartsOnlyShortenTheList) {
  write("in/manifest-B.jsonl", "");
  write("in/manifest-A.jsonl", "");
  const std::string outside = write("mine/manifest-ME.jsonl", "");
  const std::string inbox = at("in");
  struct Case {
    std::optional<std::string> inbox, own;
    std::vector<std::string> names;
  };
  // An absent value, an empty string and a path that does not exist all count as nothing to add,
  // for the inbox and the own manifest alike. Even when both are missing the result is an empty
  // list and not an exception; the complaint comes later, from merging.
  const Case cases[] = {
      {inbox, outside, {"manifest-ME.jsonl", "manifest-A.jsonl", "manifest-B.jsonl"}},
      {inbox, at("mine/manifest-GONE.jsonl"), {"manifest-A.jsonl", "manifest-B.jsonl"}},
      {at("nowhere"), outside, {"manifest-ME.jsonl"}},
      {std::nullopt, outside, {"manifest-ME.jsonl"}},
      {std::string(), std::nullopt, {}},
      {inbox, std::string(), {"manifest-A.jsonl", "manifest-B.jsonl"}},
      {at("nowhere"), at("gone.jsonl"), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(offline::collect_manifests(c.inbox, c.own)), c.names)
        << c.inbox.value_or("-") << " " << c.own.value_or("-");
  }
}

TEST_F(CollectTest, HeaderAndMachineName) {
  struct Case {
    std::string file, content, machine, scanned_at;
    std::size_t records;
  };
  // The header's machine wins when it is a non-empty string; otherwise the name comes from the
  // file name, with repeated `manifest-` prefixes removed (`manifest-manifest-X` gives `X`) and a
  // fixed placeholder if nothing remains. An object that has `p` is a record even when it also has
  // `machine`, so its `M` is ignored. An object with neither, such as `{"q":1}`, does not add to
  // the records.
  const Case cases[] = {
      {"manifest-PC01.jsonl", "{\"p\":\"a\"}\n", "PC01", "", 1},
      {"manifest-.jsonl", "{\"p\":\"a\"}\n", "未知电脑", "", 1},
      {"manifest-manifest-X.jsonl", "", "X", "", 0},
      {"manifest-PC03.jsonl", "{\"machine\":\"\",\"scanned_at\":\"t\"}\n{\"p\":\"a\"}\n", "PC03", "t", 1},
      {"manifest-PC04.jsonl", "{\"machine\":null}\n{\"p\":\"a\"}\n", "PC04", "", 1},
      {"manifest-F.jsonl", "{\"machine\":\"HOST\",\"scanned_at\":\"s\"}\r\n{\"p\":\"a\"}\r\n", "HOST", "s", 1},
      // The first object that parses is the only header candidate.
      {"manifest-F.jsonl", "{\"machine\":\"M\",\"p\":\"a\"}\n{\"machine\":\"N\"}\n", "F", "", 1},
      {"manifest-F.jsonl", "{\"p\":\"a\"}\n{\"machine\":\"N\"}\n{\"p\":\"b\"}\n", "F", "", 2},
      // A byte-order mark makes the first line unreadable; the next line is the candidate.
      {"manifest-F.jsonl", "\xEF\xBB\xBF{\"machine\":\"M\"}\n{\"p\":\"a\"}\n", "F", "", 1},
      {"manifest-F.jsonl", "\xEF\xBB\xBF{\"machine\":\"M\"}\n{\"machine\":\"N\"}\n", "N", "", 0},
      // Lines that are not objects are skipped like lines that are not JSON.
      {"manifest-F.jsonl", "7\nnull\n[1]\n\"s\"\n{\"machine\":\"M\"}\n{\"p\":\"a\"}\n", "M", "", 1},
      {"manifest-F.jsonl", "  \n{bad\n\t{\"machine\":\"M\"}  \n\n{\"q\":1}\n{\"p\":\"a\"}", "M", "", 1},
      // CR alone ends a line too.
      {"manifest-F.jsonl", "{\"machine\":\"M\"}\r{\"p\":\"a\"}\r{\"p\":\"b\"}\r", "M", "", 2},
      {"manifest-F.jsonl", "{\"machine\":\"M\",\"machine\":\"L\"}\n", "L", "", 0},
  };
  for (const Case& c : cases) {
    const std::string path = write("m/" + c.file, c.content);
    const offline::LoadedManifest loaded = offline::_load_manifest(path);
    EXPECT_EQ(loaded.machine, c.machine) << c.content;
    EXPECT_EQ(loaded.scanned_at, c.scanned_at) << c.content;
    EXPECT_EQ(loaded.records.size(), c.records) << c.content;
  }
}

TEST_F(CollectTest, RecordValuesAsRead) {
  const std::string path = write(
      "manifest-R.jsonl",
      "{\"p\":\"D:\\\\a\\\\b.docx\",\"n\":\"b.docx\",\"e\":\"docx\",\"s\":10,\"m\":20,\"t\":\"t1\"}\n"
      "{\"p\":\"D:\\\\a\\\\c.docx\",\"n\":\"别名.docx\",\"e\":null,\"t\":\"\\u0007 \\\"q\\\"\"}\n"
      "{\"p\":5,\"n\":[1],\"e\":7,\"t\":{\"x\":1}}\n");
  const auto records = offline::_load_manifest(path).records;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].p, "D:\\a\\b.docx");
  EXPECT_EQ(records[0].n, "");  // the same as the end of p: not kept
  EXPECT_EQ(records[0].e, "docx");
  EXPECT_EQ(records[0].s, 10);
  EXPECT_EQ(records[0].m, 20);
  EXPECT_EQ(records[0].t, "t1");
  EXPECT_EQ(records[0].odd, 0);
  EXPECT_EQ(records[1].n, "别名.docx");
  EXPECT_EQ(records[1].e, "");
  EXPECT_EQ(records[1].t, "\a \"q\"");
  EXPECT_EQ(records[1].odd, 0);
  EXPECT_EQ(records[2].p, "");
  EXPECT_EQ(records[2].n, "");
  // `n` is an array here yet has no flag: a wrong type there just reads as empty. The null `e` of
  // the second record sets no flag either, so null is treated as absent while a number or object
  // is marked.
  EXPECT_EQ(records[2].odd, offline::ODD_P | offline::ODD_E | offline::ODD_T);
}

TEST_F(CollectTest, SizesAndTimesBecomeWholeNumbers) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> whole;  // nothing: the record is damage and left out
  };
  // Fractions are cut toward zero, so `-1.9` gives -1. Strings may carry surrounding white space,
  // a sign, full-width digits and single underscores between digits, but no fraction: `1.9` is
  // accepted as a number while `"1.5"` is refused as a string. The limits are those of a signed
  // 64-bit integer, and one past the maximum is refused, not wrapped or clamped.
  const Case cases[] = {
      {"12", 12},
      {"-3", -3},
      {"1.9", 1},
      {"-1.9", -1},
      {"2e3", 2000},
      {"true", 1},
      {"false", 0},
      {"\"42\"", 42},
      {"\" -7 \"", -7},
      {"\"+8\"", 8},
      {"\"1_000\"", 1000},
      {"\"１２\"", 12},
      {"\"\\u3000 5\\n\"", 5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"\"-9223372036854775808\"", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"\"9223372036854775808\"", std::nullopt},
      {"1e19", std::nullopt},
      {"null", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"1.5\"", std::nullopt},
      {"\"abc\"", std::nullopt},
      {"\"1__0\"", std::nullopt},
      {"\"_1\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both keys go through the same table, so the conversion rules cannot drift apart for one of
    // them.
    for (const char* key : {"s", "m"}) {
      const std::string path = write(
          "manifest-N.jsonl", "{\"p\":\"D:\\\\x.txt\",\"" + std::string(key) + "\":" + c.value + "}\n");
      const offline::LoadedManifest loaded = offline::_load_manifest(path);
      if (c.whole) {
        ASSERT_EQ(loaded.records.size(), 1u) << c.value;
        const std::int64_t got =
            std::string(key) == "s" ? loaded.records[0].s : loaded.records[0].m;
        EXPECT_EQ(got, *c.whole) << key << " " << c.value;
        EXPECT_EQ(loaded.damage.lines, 0u) << key << " " << c.value;
      } else {
        EXPECT_EQ(loaded.records.size(), 0u) << key << " " << c.value;
        EXPECT_EQ(loaded.damage.lines, 1u) << key << " " << c.value;
      }
    }
  }
}

TEST_F(CollectTest, DamagedLinesAreLeftOutCountedAndNamedOnce) {
  // The text ends in 年, three bytes in UTF-8; dropping the last byte below leaves an incomplete
  // character as well as an unclosed string and object.
  const std::string cut = "{\"p\":\"D:\\\\年度总结.docx\",\"t\":\"年";
  // A record with a wrong type of size, one with a time of no number, a stray byte, and the
  // last line of a copy cut inside a character: the three good records are all that is read.
  const std::string path = write("manifest-E.jsonl",
                                 "{\"machine\":\"E\"}\n"
                                 "{\"p\":\"D:\\\\ok.txt\",\"s\":1}\n"
                                 "{\"p\":\"D:\\\\a.txt\",\"s\":\"12 MB\"}\n"
                                 "{\"p\":\"D:\\\\b.txt\",\"m\":null}\n"
                                 "{\"p\":\"D:\\\\c.txt\"}\n"
                                 "{\"p\":\"D:\\\\\xff.txt\"}\n"
                                 "{\"p\":\"D:\\\\d.txt\",\"m\":[1,2]}\n"
                                 "{\"p\":\"D:\\\\e.txt\"}\n" +
                                     cut.substr(0, cut.size() - 1));
  const offline::LoadedManifest loaded = offline::_load_manifest(path);
  EXPECT_EQ(loaded.machine, "E");
  std::vector<std::string> kept;
  for (const offline::Record& record : loaded.records) kept.push_back(record.p);
  EXPECT_EQ(kept, (std::vector<std::string>{"D:\\ok.txt", "D:\\c.txt", "D:\\e.txt"}));
  EXPECT_EQ(loaded.damage.lines, 5u);
  EXPECT_EQ(loaded.damage.first_line, 3u);
  EXPECT_EQ(offline::damage_note(path, loaded.damage),
            "[跳过] 清单 " + path + " 里有 5 行已损坏（第一处在第 3 行），这些行没有计入离线页");
  // No damage gives an empty text, which lets callers test for a note by emptiness.
  EXPECT_EQ(offline::damage_note(path, {}), "");

  // Streamed, the same records and one line naming the damage.
  std::vector<std::string> streamed;
  // The streaming reader has no result object to carry the damage, so it returns the finished note
  // instead.
  const std::string note = offline::for_each_record(
      path, [&](offline::Record& record) { streamed.push_back(record.p); });
  EXPECT_EQ(streamed, kept);
  EXPECT_EQ(note, offline::damage_note(path, loaded.damage));
}

TEST_F(CollectTest, UnreadableManifestFailsWithItsPath) {
  fs::create_directories(dir_ / "manifest-D.jsonl");
  // One path is a directory and the other does not exist; both must give the same message, so that
  // a folder is not mistaken for an empty manifest.
  for (const std::string& path : {at("manifest-D.jsonl"), at("manifest-none.jsonl")}) {
    try {
      offline::_load_manifest(path);
      // Reached only if loading returned normally, which would otherwise let the test pass without
      // checking anything.
      ADD_FAILURE() << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "无法读取清单文件：" + path);
    }
    // The streaming form reports the same failure by its return value, with a skip prefix, and
    // must not call back even once.
    EXPECT_EQ(offline::for_each_record(path, [](offline::Record&) { ADD_FAILURE(); }),
              "[跳过] 无法读取清单文件：" + path);
  }
}

TEST_F(CollectTest, AManifestThatCannotBeReadIsLeftOutOfTheMerge) {
  const std::string good =
      write("manifest-A.jsonl", "{\"machine\":\"A\"}\n{\"p\":\"D:\\\\a.txt\"}\n");
  fs::create_directories(dir_ / "manifest-B.jsonl");
  const std::string folder = at("manifest-B.jsonl");
  std::vector<std::string> notes;
  const auto kept = offline::kept_manifests({folder, good}, &notes);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, good);
  EXPECT_EQ(notes, (std::vector<std::string>{"[跳过] 无法读取清单文件：" + folder}));
  // Emptied so that the count at the end covers the merge alone.
  notes.clear();
  const auto merged = offline::merge_manifests({folder, good}, &notes);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].name, "A");
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(CollectTest, OverlongLinesArePassedOverAndReadingGoesOn) {
  const std::string record = "{\"p\":\"D:\\\\a.txt\",\"t\":\"kept\"}";
  // The filler alone is as long as the limit, so the JSON around it pushes the line over.
  const std::string huge =
      "{\"p\":\"D:\\\\b.txt\",\"t\":\"" + std::string(manifest::MAX_MANIFEST_LINE, 'x') + "\"}";
  // A run of bytes without any line end, as a sparse or foreign file gives.
  const std::string endless(3 * manifest::MAX_MANIFEST_LINE, '\0');
  // Good records stand after each overlong line, which shows that the reader finds the next line
  // end again. The last one has no line end of its own and must still be read.
  const std::string path = write("manifest-L.jsonl", "{\"machine\":\"L\"}\r\n" + huge + "\r\n" +
                                                         record + "\n" + endless + "\n" + record);
  const offline::LoadedManifest loaded = offline::_load_manifest(path);
  EXPECT_EQ(loaded.machine, "L");
  ASSERT_EQ(loaded.records.size(), 2u);
  EXPECT_EQ(loaded.records[0].t, "kept");
  EXPECT_EQ(loaded.records[1].p, "D:\\a.txt");
}

// The extension given to the summary is lower-cased and dotted, `XLSX` becoming `.xlsx`. Blank
// includes the ideographic space U+3000, while text with any content stays untrimmed, as ` kept `
// shows. A record flagged for its path or its text ends the pass, so blank records after it stay
// blank.
TEST(FillSnippets, BlankSnippetsGetTheVirtualSummary) {
  std::vector<offline::Record> records(5);
  records[0] = {"D:\\教务\\课表.XLSX", "", "XLSX", "", 0, 0, 0};
  records[1] = {"D:\\a\\b.txt", "", "txt", " \t\u3000", 0, 0, 0};
  records[2] = {"D:\\a\\c.txt", "", "txt", " kept ", 0, 0, 0};
  records[3] = {"", "", "", "", 0, 0, offline::ODD_P};  // stops the filling
  records[4] = {"D:\\a\\d.txt", "", "txt", "", 0, 0, 0};
  offline::fill_snippets(records);
  EXPECT_EQ(records[0].t, scan::virtual_summary("D:\\教务\\课表.XLSX", ".xlsx"));
  EXPECT_EQ(records[1].t, scan::virtual_summary("D:\\a\\b.txt", ".txt"));
  EXPECT_EQ(records[2].t, " kept ");
  EXPECT_EQ(records[3].t, "");
  EXPECT_EQ(records[4].t, "");

  std::vector<offline::Record> odd_t(2);
  odd_t[0] = {"D:\\a\\b.txt", "", "txt", "", 0, 0, offline::ODD_T};
  odd_t[1] = {"D:\\a\\c.txt", "", "txt", "", 0, 0, 0};
  offline::fill_snippets(odd_t);
  EXPECT_EQ(odd_t[1].t, "");
}

TEST_F(CollectTest, OneEntryPerMachineTheLargerManifestWins) {
  struct Case {
    std::vector<int> counts;  // records of successive manifests of machine M
    std::size_t winner;       // which of them stays
    std::vector<std::pair<int, int>> meetings;  // (kept, not used), one note each
  };
  // Takes `{10, 12, 11}` as an example: 12 replaces 10, noted as (1, 0), then 11 loses to the 12
  // now held, noted as (1, 2). On a tie the earlier manifest stays, so the order of the paths
  // decides.
  const Case cases[] = {
      {{10, 12}, 1, {{1, 0}}},
      {{12, 12}, 0, {{0, 1}}},
      {{12, 10}, 0, {{0, 1}}},
      {{10, 12, 11}, 1, {{1, 0}, {1, 2}}},
      {{0, 3}, 1, {}},  // a manifest without records is no rival
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    paths.push_back(manifest("dup/manifest-A.jsonl", "A", 1));
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      paths.push_back(manifest("dup/manifest-M" + std::to_string(i) + ".jsonl", "M", c.counts[i],
                               "scan " + std::to_string(i)));
    }
    paths.push_back(manifest("dup/manifest-Z.jsonl", "Z", 2));
    std::vector<std::string> notes;
    const auto merged = offline::merge_manifests(paths, &notes);
    std::vector<std::string> expected_notes;
    for (const auto& [kept, dropped] : c.meetings) {
      // The shift by one skips the manifest of machine A, which sits at index 0 of `paths`.
      expected_notes.push_back("同名电脑「M」有多份清单，只用记录多的一份：保留 " + paths[kept + 1] +
                               "（" + std::to_string(c.counts[kept]) + " 条），不用 " +
                               paths[dropped + 1] + "（" + std::to_string(c.counts[dropped]) +
                               " 条）");
    }
    EXPECT_EQ(notes, expected_notes);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].name, "A");
    // M keeps its place between A and Z whichever of its manifests wins.
    EXPECT_EQ(merged[1].name, "M");
    EXPECT_EQ(merged[1].records.size(), static_cast<std::size_t>(c.counts[c.winner]));
    // The record count cannot tell the two manifests of a tie apart; the scan text, unique to each
    // file, can.
    EXPECT_EQ(merged[1].scanned_at, "scan " + std::to_string(c.winner));
    EXPECT_EQ(merged[2].name, "Z");
  }
}

TEST_F(CollectTest, MergeFailures) {
  const std::string empty_own = manifest("e/manifest-OWN.jsonl", "OWN", 0);
  // No paths at all and paths that yield no records are different failures with different
  // messages. A header by itself is not data, and neither is an unparsable line.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "找不到任何清单文件（manifest-*.jsonl）"},
      {{empty_own}, "清单里没有数据"},
      {{empty_own, write("e/manifest-X.jsonl", "junk\n{\"machine\":\"X\"}\n")}, "清单里没有数据"},
  };
  for (const auto& [paths, message] : cases) {
    try {
      offline::merge_manifests(paths);
      ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // A header-only own manifest leaves the inbox machine first.
  const auto merged =
      offline::merge_manifests({empty_own, manifest("e/manifest-IN.jsonl", "IN", 2)});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].name, "IN");
  EXPECT_EQ(merged[0].records[0].t, "x");
}

}  // namespace
