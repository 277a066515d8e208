
/*
 * Builds whole offline pages from a template and a manifest in a temporary folder, and tries the
 * template's script check on its own. The fixture writes a one-record manifest, and request()
 * points at it; tests then change single fields and call build_offline_html, which returns the
 * path of the page. The finished file is read back as raw bytes, because line ends are part of
 * what is compared. For the payload, the Base64 text is cut out of the page and, in the test with
 * several pieces, decoded, unzipped and parsed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "page/page.h"
#include "platform/platform.h"

#include "gunzip.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::u8path;
using test_support::text_of;

std::string read_bytes(const std::string& path) {
  std::ifstream in(u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An empty result means the template passed. Only runtime_error is turned into text, so an
// exception of another kind fails the test.
std::string check_message(std::string_view page_template) {
  try {
    offline::_sanity_check_js(page_template);
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// Two checks are covered, balanced braces and object keys that start with a digit, and both look
// at the first plain script element only.
TEST(SanityCheck, ScriptsOfTheTemplate) {
  const std::string none = "模板里找不到 <script> 段";
  const std::string extra = "模板 JS 大括号不配平（多了一个 }）";
  const auto open = [](int n) { return "模板 JS 大括号不配平（还差 " + std::to_string(n) + " 个 }）"; };
  const auto keys = [](std::string list) {
    return "模板 JS 里有以数字开头的非法对象键：" + list + "（请给键加引号，如 '7z'）";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"<html><body>no script</body></html>", none},
      {"<script>var a = {};", none},
      {"</script><script>", none},
      {"<script type=\"x\">{</script>", none},
      {"<script></script>", ""},
      {"<script>if (a) { b({c: 1}); }</script>", ""},
      {"<script>}{</script>", extra},
      {"<script>{}}{{</script>", extra},
      {"<script>function f() {{</script>", open(2)},
      {"<script>{\n{\n{</script>", open(3)},
      {"<script>var s = \"{\", t = '}', u = `${x}}`;</script>", ""},
      {"<script>var s = \"\\\"{\"; var t = '\\'}';</script>", ""},
      {"<script>var s = \"a\nb{\";</script>", ""},
      {"<script>// { not counted\nvar a;</script>", ""},
      {"<script>/* } */ /* { */</script>", ""},
      {"<script>/*/ } */</script>", ""},
      {"<script>var re = /'/; {</script>", ""},  // the quote opens a string that never closes
      {"<script>var E = {7z: 1};</script>", keys("7z")},
      {"<script>var E = {'7z': 1};</script>", ""},
      {"<script>var E = {a: 1, 3gp : 2};</script>", keys("3gp")},
      {"<script>var E = {x:{9b:1}, 10c:2, 9b:3};</script>", keys("10c, 9b")},
      {"<script>var E = {\u30007z\u3000: 1};</script>", keys("7z")},
      {"<script>var E = {12: 1, 1_$a: 2};</script>", keys("1_$a")},
      {"<script>// see {1a: 2}\n</script>", keys("1a")},
      {"<script>var s = \",7z:\";</script>", keys("7z")},
      {"<script>var x = {__DATA__7z: 1};</script>", keys("7z")},
      {"<script>const PACKED = \"__DATA__\";</script>", ""},
      {"<p>{</p><script>ok()</script><script>{</script>", ""},
  };
  for (const auto& [page_template, message] : cases) {
    EXPECT_EQ(check_message(page_template), message) << page_template;
  }
}

// The title mark appears twice, so a build that fills in only the first is noticed. The quoted
// '7z' key lets the template pass the script check.
const std::string SHELL =
    "<!DOCTYPE html>\n<title>__TITLE__ · 离线版</title>\n<h1>__TITLE__</h1>\n<script>\n"
    "const PACKED = \"__DATA__\";\nconst E = {'7z': 1};\n</script>\n";

// Gives each test its own folder tree. The manifest lies in x/manifests, so that x is the folder a
// page goes to when a request names no other.
class PageBuildTest : public ::testing::Test {
 protected:
  PageBuildTest() {
    fs::create_directories(dir_ / "x" / "manifests");
    own_ = write("x/manifests/manifest-PC.jsonl",
                 "{\"machine\": \"PC\", \"scanned_at\": \"2024-09-02 08:30:15\"}\r\n"
                 "{\"p\": \"D:\\\\a\\\\b.docx\", \"n\": \"b.docx\", \"e\": \"docx\", \"s\": 3, "
                 "\"m\": 1725237015, \"t\": \"正文\"}\r\n");
  }

  std::string at(std::string_view rel) const { return text_of(dir_ / u8path(rel)); }

  std::string write(std::string_view rel, std::string_view content) const {
    const fs::path path = dir_ / u8path(rel);
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned. Binary mode keeps the line ends exactly as the caller wrote them.
    std::ofstream(path, std::ios::binary) << content;
    return text_of(path);
  }

  offline::PageRequest request(std::string_view page_template = SHELL) const {
    offline::PageRequest r;
    r.manifest_path = own_;
    r.page_template = page_template;
    return r;
  }

  // Gives the message of a failed build, or an empty string when the page was made.
  std::string build_error(const offline::PageRequest& r) const {
    try {
      offline::build_offline_html(r);
      return "";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

  // Members are initialised in this order, so temp_ has to stand before dir_, which takes its
  // path. Both are ready when the constructor's body writes the manifest.
  test_support::TempDir temp_{"ql_page_"};
  fs::path dir_ = temp_.path();
  std::string own_;
};

// Base64 has no quote character, so the next quote after the mark ends the payload.
std::string packed_of(const std::string& page) {
  const std::string mark = "const PACKED = \"";
  const std::size_t start = page.find(mark) + mark.size();
  return page.substr(start, page.find('"', start) - start);
}

// The expected page is rebuilt from the template and the payload found in the real page, then
// compared as a whole, so a stray change anywhere in the file is caught.
TEST_F(PageBuildTest, FillsTitleAndPayloadWithPlatformLineEnds) {
  offline::PageRequest r = request();
  r.out_dir = at("out/deeper");
  const std::string path = offline::build_offline_html(r);
  EXPECT_EQ(path, platform::join_path(at("out/deeper"), "青鸾书匣-离线版.html"));
  const std::string page = read_bytes(path);
  const std::string packed = packed_of(page);
  // The 18 bytes of an empty gzip wrapper alone would already make 24 Base64 characters, so a
  // payload must be longer.
  EXPECT_GT(packed.size(), 24u);
  EXPECT_EQ(packed.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  std::string expected = SHELL;
  expected.replace(expected.find("__DATA__"), 8, packed);
  for (std::size_t at; (at = expected.find("__TITLE__")) != std::string::npos;) {
    expected.replace(at, 9, "青鸾书匣");
  }
  const std::string line_end(platform::native_line_end());
  // The step moves past the inserted line end. Where that is a carriage return and a newline,
  // searching again from the same spot would find the same newline forever.
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += line_end.size()) {
    expected.replace(at, 1, line_end);
  }
  EXPECT_EQ(page, expected);
}

TEST_F(PageBuildTest, OutputFolderChoice) {
  write("in/manifest-Q.jsonl", "{\"machine\": \"Q\"}\n{\"p\": \"E:\\\\q.txt\"}\n");
  struct Case {
    std::optional<std::string> out_dir, inbox_dir;
    std::string folder;
  };
  // The explicit folder wins over the inbox, and the inbox wins over the manifest's surroundings.
  const Case cases[] = {
      {at("o"), at("in"), at("o")},
      {std::nullopt, at("in"), at("in")},
      {std::nullopt, std::nullopt, at("x")},  // the folder above the manifest's folder
  };
  for (const Case& c : cases) {
    offline::PageRequest r = request();
    r.out_dir = c.out_dir;
    r.inbox_dir = c.inbox_dir;
    const std::string path = offline::build_offline_html(r);
    // Compares the files themselves, so differences in separators or spelling between the two
    // paths don't matter.
    EXPECT_TRUE(fs::equivalent(u8path(path), u8path(c.folder) / u8path("青鸾书匣-离线版.html")))
        << path;
  }

  // An empty folder means the current one, which belongs to the whole process and is put back
  // right after the build. The returned path is relative, so the file is then looked for under its
  // full path.
  const fs::path before = fs::current_path();
  fs::create_directories(dir_ / "cwd");
  fs::current_path(dir_ / "cwd");
  offline::PageRequest r = request();
  r.out_dir = "";
  const std::string path = offline::build_offline_html(r);
  fs::current_path(before);
  EXPECT_EQ(path, platform::join_path(".", "青鸾书匣-离线版.html"));
  EXPECT_TRUE(fs::exists(dir_ / "cwd" / u8path("青鸾书匣-离线版.html")));
}

TEST_F(PageBuildTest, OtherTitleNamesFileAndHeading) {
  offline::PageRequest r = request();
  r.out_dir = at("o");
  r.title = "教务处";
  const std::string page = read_bytes(offline::build_offline_html(r));
  EXPECT_NE(page.find("<title>教务处 · 离线版</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>教务处</h1>"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "o" / u8path("教务处-离线版.html")));
}

TEST_F(PageBuildTest, FailedBuildLeavesTheOldPageAlone) {
  const std::string old_page = write("o/青鸾书匣-离线版.html", "old page");
  struct Case {
    std::string page_template;
    std::optional<std::string> manifest;
    std::string message;
  };
  // The faults range from the template to the data: an illegal key, no script, a manifest that
  // does not exist, and one with a machine line but no records.
  const Case cases[] = {
      {"<script>var E = {7z: 1};</script>", own_,
       "模板 JS 里有以数字开头的非法对象键：7z（请给键加引号，如 '7z'）"},
      {"<p>no script</p>", own_, "模板里找不到 <script> 段"},
      {SHELL, at("x/manifests/manifest-GONE.jsonl"), "找不到任何清单文件（manifest-*.jsonl）"},
      {SHELL, write("e/manifest-E.jsonl", "{\"machine\":\"E\"}\n"), "清单里没有数据"},
  };
  for (const Case& c : cases) {
    offline::PageRequest r = request(c.page_template);
    r.manifest_path = c.manifest;
    r.out_dir = at("o");
    EXPECT_EQ(build_error(r), c.message);
    EXPECT_EQ(read_bytes(old_page), "old page");
    // A count of one entry shows that a failed build leaves no half-written or temporary file
    // beside the old page.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "o"), fs::directory_iterator()), 1);
  }

  // A good build to the same place does replace the page, which proves that the failures above
  // were aimed at this very file.
  offline::PageRequest r = request();
  r.out_dir = at("o");
  offline::build_offline_html(r);
  EXPECT_NE(read_bytes(old_page), "old page");
}

// A payload of several pieces: the data element and the call that reads it are repeated once
// per piece, the pieces 64 KiB of Base64 and then twice as long each time up to 256 KiB, each
// decoding on its own, and together they are the one gzip member.
TEST_F(PageBuildTest, PayloadSplitAcrossRepeatedDataElements) {
  const std::string before = "<script>\nconst E = {'7z': 1};\n</script>\n<p>__TITLE__</p>";
  const std::string open = "<script type=\"text/plain\">", close = "</script><script>unpackPiece()</script>";
  const std::string after = "\n<p>end</p>\n";
  const std::string page_template = before + open + "__DATA__" + close + after;

  // Random snippets barely compress, so a few thousand records make a payload of two pieces.
  constexpr int RECORDS = 8000;
  std::mt19937 random(13);
  // The range holds 20902 characters, about 14.35 bits each. 8000 snippets of 200 characters thus
  // carry close to 2.9 MB that compression can't remove. The drawn values may differ between
  // standard libraries, so nothing below depends on them.
  std::uniform_int_distribution<std::uint32_t> han(0x4E00, 0x9FA5);
  std::string manifest = "{\"machine\": \"PC\"}\r\n";
  for (int i = 0; i < RECORDS; ++i) {
    std::u32string snippet;
    for (int k = 0; k < 200; ++k) snippet.push_back(static_cast<char32_t>(han(random)));
    manifest += "{\"p\": \"D:\\\\a\\\\f" + std::to_string(i) + ".txt\", \"e\": \"txt\", \"s\": 1, \"m\": 1, " +
                "\"t\": \"" + unicode::to_utf8(snippet) + "\"}\r\n";
  }
  offline::PageRequest r = request(page_template);
  r.manifest_path = write("big/manifests/manifest-PC.jsonl", manifest);
  r.out_dir = at("big");
  const std::string page = read_bytes(offline::build_offline_html(r));

  const std::string line_end(platform::native_line_end());
  // Turns the template's newlines into the platform's, as the build does with the text around the
  // payload.
  auto expect_text = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += line_end.size()) {
      text.replace(at, 1, line_end);
    }
    return text;
  };
  std::size_t at = page.find(open);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(page.substr(0, at), expect_text("<script>\nconst E = {'7z': 1};\n</script>\n<p>青鸾书匣</p>"));
  std::vector<std::string> pieces;
  // Walks from one data element to the next. Another piece follows only if a line end and the
  // opening tag come directly after the closing part; anything else ends the run, and the text
  // left over must be the template's end.
  for (;;) {
    const std::size_t start = at + open.size();
    const std::size_t end = page.find(close, start);
    ASSERT_NE(end, std::string::npos);
    pieces.push_back(page.substr(start, end - start));
    at = end + close.size();
    if (page.compare(at, line_end.size() + open.size(), line_end + open) != 0) break;
    at += line_end.size();
  }
  EXPECT_EQ(page.substr(at), expect_text(after));
  // Five pieces give two growing ones, at least two at the full size and a last one of any length.
  ASSERT_GE(pieces.size(), 5u);
  std::string gzip;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size()) {
      // The shift runs from left to right before the choice is made: 65536 for the first piece,
      // 131072 for the second, then 262144 for each further one but the last.
      EXPECT_EQ(pieces[i].size(), i < 2 ? 64u << 10 << i : 256u << 10) << i;
    }
    // Base64 decodes in groups of four characters, so a piece of any other length could not be
    // decoded without its neighbours.
    EXPECT_EQ(pieces[i].size() % 4, 0u) << i;
    gzip += unbase64(pieces[i]);
  }
  const nlohmann::json payload = nlohmann::json::parse(gunzip(gzip));
  EXPECT_EQ(payload["rows"].size(), static_cast<std::size_t>(RECORDS));
  // These records have no "n" field, so the name f7999.txt in column 1 can only come from the
  // path. Finding it last also shows that the rows arrived complete.
  EXPECT_EQ(payload["rows"].back()[1], "f" + std::to_string(RECORDS - 1) + ".txt");
}

// The output folder's name is taken by a file. The message is left open, as only the failure
// itself matters here.
TEST_F(PageBuildTest, OutputFolderThatIsAFileFails) {
  write("blocker", "");
  offline::PageRequest r = request();
  r.out_dir = at("blocker");
  EXPECT_NE(build_error(r), "");
}

}  // namespace
