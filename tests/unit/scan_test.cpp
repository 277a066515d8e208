#include "core/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "core/places.h"

namespace {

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
    EXPECT_EQ(core::virtual_summary(path, ext), summary) << path << " " << ext;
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
    EXPECT_EQ(core::round_half_even(value, decimals), rounded) << value << " " << decimals;
  }
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path u8path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string text_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class ScanTest : public ::testing::Test {
 protected:
  ScanTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("ql_scan_" + std::string(info->name()) + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  ~ScanTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path at(std::string_view rel) const { return dir_ / u8path(rel); }

  void add_file(std::string_view rel, std::size_t size = 0) const {
    fs::create_directories(at(rel).parent_path());
    std::ofstream(at(rel), std::ios::binary) << std::string(size, 'x');
  }

  // Windows form with one trailing backslash, as roots are written.
  std::string root(std::string_view rel) const {
    std::string text = text_of(at(rel));
    std::replace(text.begin(), text.end(), '/', '\\');
    return text + "\\";
  }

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

  fs::path dir_;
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
  const core::ScanResult result = core::scan(
      {docs, missing}, out, state_path(),
      [&](const std::string& line) { log.push_back(line); },
      [&](std::int64_t n) { progress.push_back(n); }, /*quick=*/false);

  const std::string escaped_docs = doubled_backslashes(docs);
  const std::string escaped_missing = doubled_backslashes(missing);
  const std::string expected =
      "{\"machine\": \"" + core::get_machine_name() +
      "\", \"scanned_at\": \"YYYY-MM-DD hh:mm:ss\", \"roots\": [\"" + escaped_docs + "\", \"" +
      escaped_missing + "\"], \"tool\": \"quorrin 1.3\"}\r\n"
      "{\"p\": \"" + escaped_docs + "报告.DOCX\", \"n\": \"报告.DOCX\", \"e\": \"docx\", \"s\": 5, "
      "\"m\": 1700000000, \"t\": \"Word 文档，存放于「box／docs」目录\"}\r\n"
      "{\"p\": \"" + escaped_docs + "sub\\\\b.txt\", \"n\": \"b.txt\", \"e\": \"txt\", \"s\": 3, "
      "\"m\": 1700000000, \"t\": \"文本文档，存放于「docs／sub」目录\"}\r\n"
      "{\"p\": \"" + escaped_docs + "sub\\\\inner\\\\c.jpg\", \"n\": \"c.jpg\", \"e\": \"jpg\", "
      "\"s\": 0, \"m\": 1700000000, \"t\": \"图片，存放于「sub／inner」目录\"}\r\n";
  const std::string written = read_bytes(at("manifest-pc.jsonl"));
  EXPECT_EQ(header_with_fixed_time(written), expected);

  EXPECT_EQ(result.total, 3);
  EXPECT_EQ(result.parsed, 0);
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
  const core::ScanResult result =
      core::scan({}, text_of(out), state_path(), {}, {}, /*quick=*/false);
  const std::string written = read_bytes(out);
  EXPECT_EQ(header_with_fixed_time(written),
            "{\"machine\": \"" + core::get_machine_name() +
                "\", \"scanned_at\": \"YYYY-MM-DD hh:mm:ss\", \"roots\": [], \"tool\": "
                "\"quorrin 1.3\"}\r\n");
  EXPECT_EQ(result.total, 0);
  EXPECT_EQ(result.size_mb, 0.0);
}

TEST_F(ScanTest, WithoutALogCallbackTheWalkLinesGoToStandardOutput) {
  const std::string missing = root("missing");
  ::testing::internal::CaptureStdout();
  core::scan({missing}, text_of(at("m.jsonl")), state_path(), {}, {}, /*quick=*/false);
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
    const core::ScanResult result = core::scan(
        {root(tree)}, text_of(at(tree + ".jsonl")), state_path(),
        [](const std::string&) {}, [&](std::int64_t n) { seen.push_back(n); }, /*quick=*/false);
    EXPECT_EQ(seen, calls) << count;
    EXPECT_EQ(result.total, count);
    const std::string written = read_bytes(at(tree + ".jsonl"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), count + 1);
    EXPECT_EQ(result.size_mb, core::round_half_even(written.size() / 1048576.0, 2));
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
  EXPECT_THROW(core::scan({root("one"), root("two")}, text_of(at("manifest.jsonl")),
                          state_path(), failing_log, {}, /*quick=*/false),
               std::runtime_error);
  EXPECT_EQ(roots_started, 2);
  EXPECT_EQ(read_bytes(at("manifest.jsonl")), previous);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"manifest.jsonl", "one", "two"}));

  // Without a previous manifest nothing at all is left behind.
  roots_started = 0;
  EXPECT_THROW(core::scan({root("one"), root("two")}, text_of(at("fresh.jsonl")),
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

  core::scan({root("tree")}, text_of(at("m.jsonl")), state_path(), [](const std::string&) {},
             {}, /*quick=*/false);
  const std::string written = read_bytes(at("m.jsonl"));
  const std::size_t record = written.find("\r\n") + 2;
  const std::string line = written.substr(record);
  EXPECT_NE(line.find(R"(line\nbreak\\tab\there\\a.md")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("t": "笔记文档，存放于「line break／tab here」目录"})"),
            std::string::npos)
      << line;
}

}  // namespace
