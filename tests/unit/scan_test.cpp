
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/interrupt.h"
#include "base/places.h"
#include "base/unicode.h"
#include "extract/extract.h"
#include "formats/scan_state.h"
#include "platform/platform.h"
#include "scan/roots.h"
#include "scan/scan.h"

#include "temp_dir.h"
#include "zip_builder.h"

namespace {

// The first line of every state file this build writes.
const std::string CURRENT_HEADER = "#v=" + std::to_string(scan_state::STATE_VERSION) + "\r\n";

namespace fs = std::filesystem;

TEST(VirtualSummary, TypeAndTwoInnermostFolders) {
  const std::string long_name(120, 'x');
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"D:\\教务处\\2024\\课表.xlsx", ".xlsx", "Excel 表格，存放于「教务处／2024」目录"},
      {"C:\\说明.txt", ".txt", "文本文档，存放于「根目录」目录"},
      {"E:\\资料\\旧网页.htm", ".htm", "文件，存放于「资料」目录"},
      {"E:\\资料\\旧网页.html", ".html", "网页文件，存放于「资料」目录"},
      {"\\\\server\\share\\docs\\a.pdf", ".pdf", "PDF 文档，存放于「share／docs」目录"},
      {"D:/照片/2024运动会/IMG_0012.jpg", ".jpg", "图片，存放于「照片／2024运动会」目录"},
      {"D:\\a/b\\c/d.heic", ".heic", "照片，存放于「b／c」目录"},
      {"a.docx", ".docx", "Word 文档，存放于「根目录」目录"},
      {"", ".gif", "图片，存放于「根目录」目录"},
      {"D:\\\\x\\\\y.mp4", ".mp4", "视频，存放于「x」目录"},
      {"\\srv\\docs\\a.ged", ".ged", "族谱文件，存放于「srv／docs」目录"},
      {"D:\\x:\\y\\z.7z", ".7z", "压缩包，存放于「y」目录"},
      {"D:\\a\\b.DOCX", ".DOCX", "文件，存放于「a」目录"},
      {"D:\\a\\b", "", "文件，存放于「a」目录"},
      {"D:\\tiff\\b.tiff", ".tiff", "文件，存放于「tiff」目录"},
      {"D:\\" + long_name + "\\" + long_name + "\\a.cdr", ".cdr",
       "CorelDraw 设计文件，存放于「" + long_name + "／" + long_name + "」目录"},
  };
  for (const auto& [path, ext, summary] : cases) {
    EXPECT_EQ(scan::virtual_summary(path, ext), summary) << path << " " << ext;
  }
}

TEST(RoundHalfEven, TiesJudgedOnTheStoredValue) {
  // Expected values checked against Python's round().
  const std::tuple<double, int, double> cases[] = {
      {0.05, 1, 0.1},    // stored slightly above the tie
      {0.15, 1, 0.1},    // stored slightly below
      {0.25, 1, 0.2},    // an exact tie: to even
      {0.35, 1, 0.3},   {0.45, 1, 0.5},
      {2.675, 2, 2.67},  {0.125, 2, 0.12}, {0.375, 2, 0.38},
      {0.995, 2, 0.99},  {0.999, 2, 1.0},  {0.005, 2, 0.01}, {0.015, 2, 0.01},
      {0.0, 1, 0.0},     {12.0, 1, 12.0},  {0.04999, 1, 0.0}, {2.86102294921875e-06, 2, 0.0},
      {1234.56789, 2, 1234.57},
  };
  for (const auto& [value, decimals, rounded] : cases) {
    EXPECT_EQ(scan::round_half_even(value, decimals), rounded) << value << " " << decimals;
  }
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test_support::u8path;
using test_support::text_of;

// The bytes of fixtures (paths under the fixture folder) by the names they get in a tree.
std::vector<std::pair<std::string, std::string>> fixture_files(
    std::initializer_list<std::pair<const char*, const char*>> names) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [rel, source] : names) {
    const std::optional<std::string> bytes =
        platform::read_file(std::string(QL_FIXTURES) + "/" + source);
    EXPECT_TRUE(bytes.has_value()) << source;
    files.emplace_back(rel, bytes.value_or(""));
  }
  return files;
}

class ScanTest : public ::testing::Test {
 protected:

  fs::path at(std::string_view rel) const { return dir_ / u8path(rel); }

  void add_file(std::string_view rel, std::size_t size = 0) const {
    add_text(rel, std::string(size, 'x'));
  }

  void add_text(std::string_view rel, std::string_view text) const {
    fs::create_directories(at(rel).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }

  void set_mtime(std::string_view rel, std::int64_t unix_seconds) const {
    using namespace std::chrono;
    fs::last_write_time(at(rel), file_clock::from_sys(sys_seconds{seconds{unix_seconds}}));
  }

  // Writes the files, all modified at `mtime`, and a state file of `version` that holds each
  // with the snippet 旧的摘要, as an older build would have left them.
  void add_files_with_old_state(int version, std::int64_t mtime,
                                const std::vector<std::pair<std::string, std::string>>& files) {
    std::string old_state = "#v=" + std::to_string(version) + "\r\n";
    for (const auto& [rel, bytes] : files) {
      add_text(rel, bytes);
      set_mtime(rel, mtime);
      old_state += scan_state::path_key(windows_path(rel)) + "\t" + std::to_string(mtime) +
                   "\t" + std::to_string(bytes.size()) + "\t旧的摘要\r\n";
    }
    add_text("state/state.jsonl", old_state);
  }

  // A silent scan into "m.jsonl".
  scan::ScanResult scan_quietly(const std::vector<std::string>& roots, bool quick = false) const {
    return scan::scan(roots, text_of(at("m.jsonl")), state_path(), [](const std::string&) {}, {},
                      quick);
  }

  // The record lines of "m.jsonl", parsed.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> parsed;
    std::istringstream lines(read_bytes(at("m.jsonl")));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }

  // The snippet recorded for one file of "m.jsonl".
  std::string snippet_of(std::string_view rel) const {
    for (const nlohmann::json& record : records()) {
      if (record["p"] == windows_path(rel)) return record["t"];
    }
    return "(no record)";
  }

  std::string windows_path(std::string_view rel) const {
    std::string text = text_of(at(rel));
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  }

  // Windows form with one trailing backslash, as roots are written.
  std::string root(std::string_view rel) const { return windows_path(rel) + "\\"; }

  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() == "state") continue;
      names.push_back(text_of(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The scan state lives apart so that the checks on dir_ see only the manifests.
  std::string state_path() const { return text_of(at("state/state.jsonl")); }

  test_support::TempDir temp_{"ql_scan_"};
  fs::path dir_ = temp_.path();
};

std::string doubled_backslashes(std::string text) {
  for (std::size_t i = 0; (i = text.find('\\', i)) != std::string::npos; i += 2) {
    text.insert(i, 1, '\\');
  }
  return text;
}

// The header with its time stamp replaced by a fixed text, after checking the stamp's shape.
std::string header_with_fixed_time(const std::string& manifest) {
  const std::string key = "\"scanned_at\": \"";
  const std::size_t at = manifest.find(key);
  if (at == std::string::npos) return manifest;
  const std::string stamp = manifest.substr(at + key.size(), 19);
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if ((shape[i] == 'd') != digit || (!digit && stamp[i] != shape[i])) return manifest;
  }
  std::string fixed = manifest;
  fixed.replace(at + key.size(), 19, "YYYY-MM-DD hh:mm:ss");
  return fixed;
}

TEST_F(ScanTest, WritesHeaderAndRecordsInWalkOrder) {
  using namespace std::chrono;
  add_file("box/docs/报告.DOCX", 5);
  add_file("box/docs/photo.gif", 2);
  add_file("box/docs/sub/b.txt", 3);
  add_file("box/docs/sub/inner/c.jpg");
  // The fraction of a second is cut off, not rounded.
  const auto mtime = file_clock::from_sys(sys_seconds{seconds{1700000000}} + milliseconds{900});
  for (const char* rel : {"box/docs/报告.DOCX", "box/docs/sub/b.txt", "box/docs/sub/inner/c.jpg"}) {
    fs::last_write_time(at(rel), mtime);
  }

  const std::string docs = root("box/docs");
  const std::string missing = root("missing");
  const std::string out = text_of(at("manifest-pc.jsonl"));
  std::vector<std::string> log;
  std::vector<std::int64_t> progress;
  const scan::ScanResult result = scan::scan(
      {docs, missing}, out, state_path(),
      [&](const std::string& line) { log.push_back(line); },
      [&](std::int64_t n, const std::string&) { progress.push_back(n); }, /*quick=*/false);

  const std::string escaped_docs = doubled_backslashes(docs);
  const std::string escaped_missing = doubled_backslashes(missing);
  const std::string expected =
      "{\"machine\": \"" + base::get_machine_name() +
      "\", \"scanned_at\": \"YYYY-MM-DD hh:mm:ss\", \"roots\": [\"" + escaped_docs + "\", \"" +
      escaped_missing + "\"], \"tool\": \"quorrin 1.3\"}\r\n"
      "{\"p\": \"" + escaped_docs + "报告.DOCX\", \"n\": \"报告.DOCX\", \"e\": \"docx\", \"s\": 5, "
      "\"m\": 1700000000, \"t\": \"xxxxx\"}\r\n"
      "{\"p\": \"" + escaped_docs + "sub\\\\b.txt\", \"n\": \"b.txt\", \"e\": \"txt\", \"s\": 3, "
      "\"m\": 1700000000, \"t\": \"xxx\"}\r\n"
      "{\"p\": \"" + escaped_docs + "sub\\\\inner\\\\c.jpg\", \"n\": \"c.jpg\", \"e\": \"jpg\", "
      "\"s\": 0, \"m\": 1700000000, \"t\": \"图片，存放于「sub／inner」目录\"}\r\n";
  const std::string written = read_bytes(at("manifest-pc.jsonl"));
  EXPECT_EQ(header_with_fixed_time(written), expected);

  EXPECT_EQ(result.total, 3);
  // The .DOCX and b.txt were read; the .DOCX is no archive but text, and read as such.
  EXPECT_EQ(result.parsed, 2);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.size_mb, 0.0);
  EXPECT_GE(result.sec, 0.0);
  EXPECT_EQ(log, (std::vector<std::string>{"[扫描] " + docs + " ...",
                                           "[跳过] 目录不存在: " + missing}));
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"box", "manifest-pc.jsonl"}));
}

TEST_F(ScanTest, EmptyRootsGiveHeaderOnlyInNewFolders) {
  const fs::path out = at("manifests/deeper/manifest-x.jsonl");
  const scan::ScanResult result =
      scan::scan({}, text_of(out), state_path(), {}, {}, /*quick=*/false);
  const std::string written = read_bytes(out);
  EXPECT_EQ(header_with_fixed_time(written),
            "{\"machine\": \"" + base::get_machine_name() +
                "\", \"scanned_at\": \"YYYY-MM-DD hh:mm:ss\", \"roots\": [], \"tool\": "
                "\"quorrin 1.3\"}\r\n");
  EXPECT_EQ(result.total, 0);
  EXPECT_EQ(result.size_mb, 0.0);
}

TEST_F(ScanTest, WithoutALogCallbackTheWalkLinesGoToStandardOutput) {
  const std::string missing = root("missing");
  ::testing::internal::CaptureStdout();
  scan::scan({missing}, text_of(at("m.jsonl")), state_path(), {}, {}, /*quick=*/false);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "[跳过] 目录不存在: " + missing + "\n");
}

TEST_F(ScanTest, ProgressEveryFiveHundredRecords) {
  const std::pair<int, std::vector<std::int64_t>> cases[] = {
      {499, {}},
      {500, {500}},
      {1000, {500, 1000}},
  };
  for (const auto& [count, calls] : cases) {
    const std::string tree = "tree" + std::to_string(count);
    fs::create_directories(at(tree));
    for (int i = 0; i < count; ++i) {
      std::ofstream(at(tree) / ("f" + std::to_string(i) + ".txt"));
    }
    std::vector<std::int64_t> seen;
    const scan::ScanResult result = scan::scan(
        {root(tree)}, text_of(at(tree + ".jsonl")), state_path(),
        [](const std::string&) {}, [&](std::int64_t n, const std::string& path) {
          seen.push_back(n);
          EXPECT_NE(path.find("\\f"), std::string::npos) << path;
        }, /*quick=*/false);
    EXPECT_EQ(seen, calls) << count;
    EXPECT_EQ(result.total, count);
    const std::string written = read_bytes(at(tree + ".jsonl"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), count + 1);
    EXPECT_EQ(result.size_mb, scan::round_half_even(written.size() / 1048576.0, 2));
  }
}

TEST_F(ScanTest, FailedScanLeavesThePreviousManifest) {
  add_file("one/a.txt");
  add_file("two/b.txt");
  const std::string previous = "{\"machine\": \"old\"}\r\n";
  std::ofstream(at("manifest.jsonl"), std::ios::binary) << previous;

  int roots_started = 0;
  const auto failing_log = [&](const std::string& line) {
    if (line.rfind("[扫描]", 0) == 0 && ++roots_started == 2) throw std::runtime_error("boom");
  };
  EXPECT_THROW(scan::scan({root("one"), root("two")}, text_of(at("manifest.jsonl")),
                          state_path(), failing_log, {}, /*quick=*/false),
               std::runtime_error);
  EXPECT_EQ(roots_started, 2);
  EXPECT_EQ(read_bytes(at("manifest.jsonl")), previous);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"manifest.jsonl", "one", "two"}));

  // Without a previous manifest nothing at all is left behind.
  roots_started = 0;
  EXPECT_THROW(scan::scan({root("one"), root("two")}, text_of(at("fresh.jsonl")),
                          state_path(), failing_log, {}, /*quick=*/false),
               std::runtime_error);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"manifest.jsonl", "one", "two"}));
}

TEST_F(ScanTest, LineBreaksInFolderNamesBecomeSpacesInTheSnippet) {
  try {
    add_file("tree/line\nbreak/tab\there/a.md");
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "this file system refuses such names: " << e.what();
  }
  if (!fs::exists(at("tree/line\nbreak/tab\there/a.md"))) GTEST_SKIP() << "names refused";

  scan::scan({root("tree")}, text_of(at("m.jsonl")), state_path(), [](const std::string&) {},
             {}, /*quick=*/false);
  const std::string written = read_bytes(at("m.jsonl"));
  const std::size_t record = written.find("\r\n") + 2;
  const std::string line = written.substr(record);
  EXPECT_NE(line.find(R"(line\nbreak\\tab\there\\a.md")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("t": "笔记文档，存放于「line break／tab here」目录"})"),
            std::string::npos)
      << line;
}

// ---- the scan state ----

using Row = std::tuple<std::string, std::int64_t, std::int64_t, std::string>;

std::vector<Row> state_rows(const std::string& state_path) {
  std::vector<Row> rows;
  for (const scan_state::StateEntry& e : scan_state::load_state(state_path).entries) {
    rows.emplace_back(e.key, e.mtime, e.size, e.snippet);
  }
  return rows;
}

TEST_F(ScanTest, SecondScanOfAnUnchangedTreeParsesNothing) {
  add_text("tree/a.txt", "第一份\r\n通知");
  add_text("tree/sub/b.md", "# 标题\tx");
  add_file("tree/c.jpg", 3);

  const scan::ScanResult first = scan_quietly({root("tree")});
  EXPECT_EQ(first.parsed, 2);
  EXPECT_EQ(snippet_of("tree/a.txt"), "第一份 通知");
  EXPECT_EQ(snippet_of("tree/sub/b.md"), "# 标题 x");
  EXPECT_EQ(snippet_of("tree/c.jpg"), "图片，存放于「" + text_of(dir_.filename()) + "／tree」目录");
  const std::string manifest = read_bytes(at("m.jsonl"));
  const std::string state = read_bytes(at("state/state.jsonl"));

  // The state holds every record in walk order, under the fingerprint of its path.
  std::vector<Row> expected;
  for (const nlohmann::json& record : records()) {
    expected.emplace_back(scan_state::path_key(record["p"].get<std::string>()), record["m"],
                          record["s"], record["t"]);
  }
  EXPECT_EQ(state_rows(state_path()), expected);
  EXPECT_EQ(state.substr(0, 6), CURRENT_HEADER);

  const scan::ScanResult second = scan_quietly({root("tree")});
  EXPECT_EQ(second.parsed, 0);
  EXPECT_EQ(second.total, 3);
  EXPECT_EQ(header_with_fixed_time(read_bytes(at("m.jsonl"))), header_with_fixed_time(manifest));
  EXPECT_EQ(read_bytes(at("state/state.jsonl")), state);
}

TEST_F(ScanTest, AnOlderStateKeepsOnlyTheSnippetsWhoseExtractionIsUnchanged) {
  constexpr std::int64_t T = 1700000000;
  add_text("tree/page.html", "<p>正文</p>");
  add_text("tree/notes.txt", "\xEF\xBB\xBF说明");
  add_file("tree/a.mp4", 5);
  add_file("tree/c.jpg", 3);
  for (const char* rel : {"tree/page.html", "tree/notes.txt", "tree/a.mp4", "tree/c.jpg"}) {
    set_mtime(rel, T);
  }
  // Written by the build before: its page and text snippets may hold style sheets or a mark.
  std::string old_state = "#v=2\r\n";
  for (const auto& [rel, size, snippet] :
       {std::tuple<const char*, int, const char*>{"tree/page.html", 15, ".c0{color:#000}"},
        {"tree/notes.txt", 9, "\xEF\xBB\xBF说明"},
        {"tree/a.mp4", 5, "旧的摘要"},
        {"tree/c.jpg", 3, "旧的摘要"}}) {
    old_state += scan_state::path_key(windows_path(rel)) + "\t" + std::to_string(T) + "\t" +
                 std::to_string(size) + "\t" + snippet + "\r\n";
  }
  add_text("state/state.jsonl", old_state);

  const scan::ScanResult result = scan_quietly({root("tree")});
  EXPECT_EQ(result.parsed, 2);
  EXPECT_EQ(snippet_of("tree/page.html"), "正文");
  EXPECT_EQ(snippet_of("tree/notes.txt"), "说明");
  EXPECT_EQ(snippet_of("tree/a.mp4"), "旧的摘要");
  EXPECT_EQ(snippet_of("tree/c.jpg"), "旧的摘要");
  EXPECT_EQ(read_bytes(at("state/state.jsonl")).substr(0, 6), CURRENT_HEADER);
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

TEST_F(ScanTest, OfdAndEpubFilesSummarisedByAnOlderStateAreReadOnce) {
  constexpr std::int64_t T = 1700000000;
  const std::string fixtures = std::string(QL_FIXTURES);
  const std::pair<const char*, std::string> files[] = {
      {"tree/plan.ofd", fixtures + "/ofd/plan_default_namespace.ofd"},
      {"tree/handbook.epub", fixtures + "/epub/handbook.epub"},
      {"tree/a.mp4", ""},
  };
  // Written by the build before, which gave OFD and EPUB files their virtual summaries.
  std::string old_state = "#v=3\r\n";
  for (const auto& [rel, source] : files) {
    if (source.empty()) {
      add_file(rel, 5);
    } else {
      fs::create_directories(at(rel).parent_path());
      fs::copy_file(u8path(source), at(rel));
    }
    set_mtime(rel, T);
    old_state += scan_state::path_key(windows_path(rel)) + "\t" + std::to_string(T) + "\t" +
                 std::to_string(fs::file_size(at(rel))) + "\t旧的摘要\r\n";
  }
  add_text("state/state.jsonl", old_state);

  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 2);
  EXPECT_TRUE(snippet_of("tree/plan.ofd").starts_with("2024学年科创教育实施方案 一、指导思想"))
      << snippet_of("tree/plan.ofd");
  EXPECT_TRUE(snippet_of("tree/handbook.epub").starts_with("致新同学 欢迎来到青鸾实验学校！"))
      << snippet_of("tree/handbook.epub");
  EXPECT_EQ(snippet_of("tree/a.mp4"), "旧的摘要");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

// Workbooks were read from their shared strings before, and templates, macro-enabled files and
// slide shows only summarised; a state of that version has those snippets read again, and no
// others.
TEST_F(ScanTest, WorkbooksAndSameFormatNamesOfAnOlderStateAreReadOnce) {
  constexpr std::int64_t T = 1700000000;
  const std::string sheet =
      "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>表格正文</t></is></c><c><v>42</v></c>"
      "</row></sheetData></worksheet>";
  const std::string body = "<w:p><w:t>模板正文</w:t></w:p>";
  const std::pair<std::string, std::string> files[] = {
      {"tree/book.xlsx", zip_builder::stored({{"xl/worksheets/sheet1.xml", sheet}})},
      {"tree/macros.xlsm", zip_builder::stored({{"xl/worksheets/sheet1.xml", sheet}})},
      {"tree/letter.dotx", zip_builder::stored({{"word/document.xml", body}})},
      {"tree/photo.jpg", "\xFF\xD8\xFF"},
  };
  add_files_with_old_state(5, T, {std::begin(files), std::end(files)});

  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 3);
  EXPECT_EQ(snippet_of("tree/book.xlsx"), "表格正文 42");
  EXPECT_EQ(snippet_of("tree/macros.xlsm"), "表格正文 42");
  EXPECT_EQ(snippet_of("tree/letter.dotx"), "模板正文");
  EXPECT_EQ(snippet_of("tree/photo.jpg"), "旧的摘要");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

// Large files of the types whose readers read in pieces were only summarised before; the state
// written then holds those summaries, and only they are read again.
TEST_F(ScanTest, LargeFilesSummarisedByAnOlderStateAreReadOnce) {
  constexpr std::int64_t T = 1700000000;
  const std::string picture(extract::MAX_TEXT_FILE + 1000, '\x7f');
  const std::string body = "<w:p><w:t>大文件的正文</w:t></w:p>";
  const std::pair<std::string, std::string> files[] = {
      {"tree/large.docx", zip_builder::stored({{"word/media/a.png", picture},
                                               {"word/document.xml", body}})},
      {"tree/small.docx", zip_builder::stored({{"word/document.xml", body}})},
      {"tree/large.mp4", picture},
  };
  add_files_with_old_state(4, T, {std::begin(files), std::end(files)});

  // A small document is read again only when its format's reader has changed since.
  const bool small_changed = extract::extraction_version(".docx", body.size()) > 4;
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, small_changed ? 2 : 1);
  EXPECT_EQ(snippet_of("tree/large.docx"), "大文件的正文");
  EXPECT_EQ(snippet_of("tree/small.docx"), small_changed ? "大文件的正文" : "旧的摘要");
  EXPECT_EQ(snippet_of("tree/large.mp4"), "旧的摘要");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

// RTF in the double-byte pages and Word's one-byte text decode differently from the build before:
// only those files of a state written then are read again.
TEST_F(ScanTest, RtfAndWordFilesOfTheStateBeforeAreReadOnce) {
  constexpr std::int64_t T = 1700000000;
  add_files_with_old_state(scan_state::since::DOUBLE_BYTE_RTF - 1, T,
                           fixture_files({{"tree/japanese.rtf", "extract/rtf_cp932.rtf"},
                                          {"tree/text.doc", "extract/office_text.doc"},
                                          {"tree/text.docx", "extract/office_text.docx"}}));

  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 2);
  EXPECT_TRUE(snippet_of("tree/japanese.rtf").starts_with("青鸞の書箱 試験文書"))
      << snippet_of("tree/japanese.rtf");
  EXPECT_TRUE(snippet_of("tree/text.doc").starts_with("青鸾书匣测试文档")) << snippet_of("tree/text.doc");
  EXPECT_EQ(snippet_of("tree/text.docx"), "旧的摘要");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

// PDF fonts in the East Asian producers' forms read differently from the build before: only the
// PDFs of a state written then are read again.
TEST_F(ScanTest, PdfFilesOfTheStateBeforeAreReadOnce) {
  constexpr std::int64_t T = 1700000000;
  add_files_with_old_state(
      scan_state::since::PDF_FONT_FORMS - 1, T,
      fixture_files({{"tree/notice.pdf", "pdf_documents/shift_jis_90ms_rksj.pdf"},
                     {"tree/text.docx", "extract/office_text.docx"}}));

  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 1);
  EXPECT_TRUE(snippet_of("tree/notice.pdf").starts_with("教員研修のお知らせ"))
      << snippet_of("tree/notice.pdf");
  EXPECT_EQ(snippet_of("tree/text.docx"), "旧的摘要");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

// Slides read in reading order and the recovery's junk check differ from the build before: the
// presentations and the files with that fallback of a state written then are read again, and
// nothing else.
TEST_F(ScanTest, SlidesAndRecoveredFilesOfTheStateBeforeAreReadOnce) {
  constexpr std::int64_t T = 1700000000;
  static_assert(scan_state::since::LEGACY_SLIDES_BY_POSITION ==
                scan_state::since::SLIDE_BOXES_BY_LINES);
  add_files_with_old_state(
      scan_state::since::LEGACY_SLIDES_BY_POSITION - 1, T,
      fixture_files({{"tree/order.ppt", "documents/slide_order.ppt"},
                     {"tree/order.pptx", "documents/slide_order.pptx"},
                     {"tree/japanese.rtf", "extract/rtf_cp932.rtf"},
                     {"tree/text.docx", "extract/office_text.docx"}}));

  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 3);
  for (const char* deck : {"tree/order.ppt", "tree/order.pptx"}) {
    EXPECT_TRUE(snippet_of(deck).starts_with("年度经费报告 内部资料 左栏：本学期支出 右栏"))
        << deck << ": " << snippet_of(deck);
  }
  EXPECT_TRUE(snippet_of("tree/japanese.rtf").starts_with("青鸞の書箱 試験文書"));
  EXPECT_EQ(snippet_of("tree/text.docx"), "旧的摘要");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
}

TEST_F(ScanTest, ChangedSizeOrTimeIsParsedAgain) {
  constexpr std::int64_t T = 1700000000;
  const struct {
    const char* what;
    const char* content;
    std::int64_t mtime;
    std::int64_t parsed;
    const char* snippet;
  } cases[] = {
      // Same size and time: the cached snippet, the file is not read.
      {"unchanged size and time", "bbbb", T, 0, "aaaa"},
      {"one second later", "bbbb", T + 1, 1, "bbbb"},
      {"one second earlier", "bbbb", T - 1, 1, "bbbb"},
      {"one byte longer", "ccccc", T, 1, "ccccc"},
  };
  for (const auto& c : cases) {
    fs::remove_all(at("state"));
    add_text("tree/a.txt", "aaaa");
    set_mtime("tree/a.txt", T);
    ASSERT_EQ(scan_quietly({root("tree")}).parsed, 1);

    add_text("tree/a.txt", c.content);
    set_mtime("tree/a.txt", c.mtime);
    EXPECT_EQ(scan_quietly({root("tree")}).parsed, c.parsed) << c.what;
    EXPECT_EQ(snippet_of("tree/a.txt"), c.snippet) << c.what;
    EXPECT_EQ(state_rows(state_path()),
              (std::vector<Row>{{scan_state::path_key(windows_path("tree/a.txt")), c.mtime,
                                 static_cast<std::int64_t>(std::string_view(c.content).size()),
                                 c.snippet}}))
        << c.what;
  }
}

TEST_F(ScanTest, QuickScanSummariesAreNotCachedAsText) {
  add_text("tree/a.txt", "正文");
  add_file("tree/b.png", 1);
  set_mtime("tree/a.txt", 1700000000);
  const std::string folder = text_of(dir_.filename()) + "／tree";

  // A quick run on an empty cache: summaries only, and only the picture's is final.
  const scan::ScanResult quick = scan_quietly({root("tree")}, /*quick=*/true);
  EXPECT_EQ(quick.parsed, 0);
  EXPECT_EQ(snippet_of("tree/a.txt"), "文本文档，存放于「" + folder + "」目录");
  EXPECT_EQ(state_rows(state_path()).size(), 1u);

  // The next full run reads the text the quick one left out, and caches it.
  const scan::ScanResult full = scan_quietly({root("tree")});
  EXPECT_EQ(full.parsed, 1);
  EXPECT_EQ(snippet_of("tree/a.txt"), "正文");
  EXPECT_EQ(snippet_of("tree/b.png"), "图片，存放于「" + folder + "」目录");

  // A quick run keeps the cached text; a full one after it reads nothing again.
  EXPECT_EQ(scan_quietly({root("tree")}, /*quick=*/true).parsed, 0);
  EXPECT_EQ(snippet_of("tree/a.txt"), "正文");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
  EXPECT_EQ(snippet_of("tree/a.txt"), "正文");
}

// Reading /proc/self/mem from its start fails with an I/O error for any user, root included: a
// file the walk finds that cannot be read, like one another program holds locked.
TEST_F(ScanTest, AFileThatCannotBeReadIsCountedAndReadAgainNextTime) {
  add_text("tree/a.txt", "正文");
  std::error_code no_link;
  fs::create_symlink("/proc/self/mem", at("tree/locked.txt"), no_link);
  if (no_link || !fs::exists("/proc/self/mem")) GTEST_SKIP() << "needs a link to /proc/self/mem";

  const scan::ScanResult first = scan_quietly({root("tree")});
  EXPECT_EQ(first.unreadable, 1);
  EXPECT_EQ(first.parsed, 2);
  EXPECT_EQ(snippet_of("tree/locked.txt"),
            "文本文档，存放于「" + text_of(dir_.filename()) + "／tree」目录");
  EXPECT_EQ(state_rows(state_path()).size(), 1u);

  // Not cached: the next run tries again (and the text file is not read again).
  const scan::ScanResult second = scan_quietly({root("tree")});
  EXPECT_EQ(second.parsed, 1);
  EXPECT_EQ(second.unreadable, 1);
}

TEST_F(ScanTest, NarrowedRootsDropTheirEntries) {
  add_text("one/a.txt", "一");
  add_text("two/b.txt", "二");
  add_text("two/c.csv", "三");

  EXPECT_EQ(scan_quietly({root("one"), root("two")}).parsed, 3);
  EXPECT_EQ(state_rows(state_path()).size(), 3u);

  EXPECT_EQ(scan_quietly({root("two")}).parsed, 0);
  std::vector<std::string> keys;
  for (const Row& row : state_rows(state_path())) keys.push_back(std::get<0>(row));
  EXPECT_EQ(keys, (std::vector<std::string>{scan_state::path_key(windows_path("two/b.txt")),
                                            scan_state::path_key(windows_path("two/c.csv"))}));

  EXPECT_EQ(scan_quietly({root("one"), root("two")}).parsed, 1);

  // No roots at all: the state keeps its version line only.
  scan_quietly({});
  EXPECT_EQ(read_bytes(at("state/state.jsonl")), CURRENT_HEADER);
}

TEST_F(ScanTest, KeptRootsCarryTheirLastRecordsAndCache) {
  add_text("one/a.txt", "一");
  add_text("one/deep/b.txt", "乙");
  add_text("two/c.txt", "二");
  ASSERT_EQ(scan_quietly({root("one"), root("two")}).parsed, 3);

  // A scan of two alone that keeps the rest of the last scan.
  add_text("two/d.txt", "丁");
  const scan::ScanResult partial =
      scan::scan({root("two")}, text_of(at("m.jsonl")), state_path(), [](const std::string&) {},
                 {}, /*quick=*/false, {}, {root("one"), root("two")});
  EXPECT_EQ(partial.parsed, 1);
  EXPECT_EQ(partial.kept, 2);
  EXPECT_EQ(partial.total, 2);
  EXPECT_EQ(snippet_of("one/a.txt"), "一");
  EXPECT_EQ(snippet_of("one/deep/b.txt"), "乙");
  EXPECT_EQ(snippet_of("two/d.txt"), "丁");
  EXPECT_EQ(records().size(), 4u);
  std::istringstream lines(read_bytes(at("m.jsonl")));
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(nlohmann::json::parse(header)["roots"],
            nlohmann::json::array({root("two"), root("one")}));
  // The kept records keep their cache: a full scan reads nothing again.
  EXPECT_EQ(scan_quietly({root("one"), root("two")}).parsed, 0);

  // A kept root that is walked too keeps nothing beyond what the walk finds.
  fs::remove(at("one/deep/b.txt"));
  const scan::ScanResult walked =
      scan::scan({root("one")}, text_of(at("m.jsonl")), state_path(), [](const std::string&) {},
                 {}, /*quick=*/false, {}, {root("one")});
  EXPECT_EQ(walked.kept, 0);
  EXPECT_EQ(snippet_of("one/deep/b.txt"), "(no record)");
}

TEST_F(ScanTest, OverlappingRootsRecordEachFileOnce) {
  add_text("docs/a.txt", "正文");
  add_text("docs/sub/b.txt", "二");
  const std::vector<std::string> roots = {root("docs/sub"), root("docs"), root("docs") + "\\",
                                          windows_path("docs")};

  const scan::ScanResult first = scan_quietly(roots);
  EXPECT_EQ(first.total, 2);
  EXPECT_EQ(first.parsed, 2);
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(state_rows(state_path()).size(), 2u);
  // The header names the one root that was walked.
  std::istringstream lines(read_bytes(at("m.jsonl")));
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(nlohmann::json::parse(header)["roots"], nlohmann::json::array({root("docs")}));
}

TEST_F(ScanTest, TextFilesUpToTheSizeLimitAreRead) {
  add_text("tree/at_limit.txt", std::string(extract::MAX_TEXT_FILE, 'y'));
  add_text("tree/over_limit.txt", std::string(extract::MAX_TEXT_FILE + 1, 'y'));
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 1);
  EXPECT_EQ(snippet_of("tree/at_limit.txt"), std::string(extract::SNIPPET_LEN, 'y'));
  EXPECT_EQ(snippet_of("tree/over_limit.txt"),
            "文本文档，存放于「" + text_of(dir_.filename()) + "／tree」目录");
}

TEST_F(ScanTest, CachedSnippetsAreUsedAsTheyAreAndFlattened) {
  add_text("tree/a.txt", "new text");
  add_text("tree/b.txt", "other text");
  set_mtime("tree/a.txt", 1700000000);
  set_mtime("tree/b.txt", 1700000000);
  // The fingerprint ignores letter case, as it does for Windows paths.
  add_text("state/state.jsonl",
           "#v=" + std::to_string(scan_state::STATE_VERSION) + "\r\n" +
               scan_state::path_key(unicode::upper(windows_path("tree/a.txt"))) +
               "\t1700000000\t8\told\ttext\r\n" + scan_state::path_key(windows_path("tree/b.txt")) +
               "\t1700000000\t10\t\r\n");
  EXPECT_EQ(scan_quietly({root("tree")}).parsed, 0);
  EXPECT_EQ(snippet_of("tree/a.txt"), "old text");
  // An empty cached snippet still gives the record its summary.
  EXPECT_EQ(snippet_of("tree/b.txt"), "文本文档，存放于「" + text_of(dir_.filename()) + "／tree」目录");
  for (const Row& row : state_rows(state_path())) {
    EXPECT_EQ(std::get<3>(row).find('\t'), std::string::npos);
    EXPECT_FALSE(std::get<3>(row).empty());
  }
}

TEST_F(ScanTest, StateIsUntouchedWhenTheScanStops) {
  add_text("one/a.txt", "一");
  add_text("two/b.txt", "二");
  scan_quietly({root("one")});
  const std::string state = read_bytes(at("state/state.jsonl"));

  const std::pair<const char*, std::function<void()>> stops[] = {
      {"a failure", [] { throw std::runtime_error("boom"); }},
      {"Ctrl+C", [] { throw base::Interrupted{}; }},
  };
  for (const auto& [what, stop] : stops) {
    const auto stopping_log = [&](const std::string& line) {
      if (line == "[扫描] " + root("two") + " ...") stop();
    };
    bool stopped = false;
    try {
      scan::scan({root("one"), root("two")}, text_of(at("m.jsonl")), state_path(), stopping_log,
                 {}, /*quick=*/false);
    } catch (...) {
      stopped = true;
    }
    EXPECT_TRUE(stopped) << what;
    EXPECT_EQ(read_bytes(at("state/state.jsonl")), state) << what;
    EXPECT_EQ(std::distance(fs::directory_iterator(at("state")), {}), 1) << what;
  }
}

TEST_F(ScanTest, ManifestAndStateAreReplacedTogetherOrNotAtAll) {
  add_text("one/a.txt", "一");
  scan_quietly({root("one")});
  const std::string manifest = read_bytes(at("m.jsonl"));
  add_text("one/b.txt", "二");
  // The state cannot be written: a folder stands where its temporary file would go.
  fs::create_directories(at("state/state.jsonl.tmp" + std::to_string(platform::current_process_id())));
  EXPECT_THROW(scan_quietly({root("one")}), std::runtime_error);
  EXPECT_EQ(read_bytes(at("m.jsonl")), manifest);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"m.jsonl", "one"}));
}

TEST_F(ScanTest, AStateThatCannotBeReplacedLeavesTheManifestAsItWas) {
  add_text("one/a.txt", "一");
  scan_quietly({root("one")});
  const std::string manifest = read_bytes(at("m.jsonl"));
  add_text("one/b.txt", "二");
  // The temporary state is written, but the rename over a folder fails.
  fs::remove(at("state/state.jsonl"));
  fs::create_directories(at("state/state.jsonl/inside"));
  EXPECT_THROW(scan_quietly({root("one")}), std::runtime_error);
  EXPECT_EQ(read_bytes(at("m.jsonl")), manifest);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"m.jsonl", "one"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(at("state")), {}), 1);
}

// Between the two renames the new state stands beside the old manifest, as when the run is
// killed there or the manifest cannot be replaced. That pair must give the same next scan as
// a finished one.
TEST_F(ScanTest, ANewStateBesideTheOldManifestServesTheNextScanRight) {
  add_text("one/a.txt", "旧的通知");
  set_mtime("one/a.txt", 1'600'000'000);
  scan_quietly({root("one")});
  const std::string manifest = read_bytes(at("m.jsonl"));

  add_text("one/a.txt", "新的通知");
  set_mtime("one/a.txt", 1'700'000'000);
  add_text("one/b.txt", "二");
  // The manifest's rename fails: a folder stands at the path it is written to.
  fs::create_directories(at("blocked.jsonl/inside"));
  EXPECT_THROW(scan::scan(
                   {root("one")}, text_of(at("blocked.jsonl")), state_path(),
                   [](const std::string&) {}, {}, /*quick=*/false),
               std::runtime_error);
  EXPECT_EQ(read_bytes(at("m.jsonl")), manifest);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"blocked.jsonl", "m.jsonl", "one"}));

  const scan::ScanResult next = scan_quietly({root("one")});
  EXPECT_EQ(next.parsed, 0);  // both texts came from the state written in the window
  EXPECT_EQ(snippet_of("one/a.txt"), "新的通知");
  EXPECT_EQ(snippet_of("one/b.txt"), "二");
}

}  // namespace
