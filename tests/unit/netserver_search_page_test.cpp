
/*
 * Checks the two HTML pages the server can make: the served one, with the tables for reading a
 * query but no rows, and the export, with the stored records inside. Both tests take the finished
 * page apart with payload_of() and read the JSON as plain text, so key order and spacing count.
 * The export test writes manifests into a temporary folder, one of them with an unreadable record,
 * and collects the builder's messages in a Log.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <optional>
#include <stdexcept>
#include <vector>

#include "formats/manifest.h"
#include "netserver/search_page.h"
#include "platform/platform.h"

#include "gunzip.h"
#include "temp_dir.h"

namespace {

using test_support::TempDir;
using test_support::text_of;

// size_json is pasted in unquoted, so a caller can pass a quoted word and get one bad record under
// a good header. The path's backslashes are doubled once for C++ and once more for JSON.
std::string manifest(const std::string& machine, const std::string& size_json = "12") {
  return manifest::manifest_header_line(machine, "2026-01-01 00:00:00", {"D:\\"}) +
         "{\"p\": \"D:\\\\" + machine + "\\\\a.docx\", \"n\": \"a.docx\", \"e\": \"docx\", \"s\": " +
         size_json + ", \"m\": 1700000000, \"t\": \"x\"}\r\n";
}

// Collects messages under a mutex, so the sink may be called from more than one thread.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink() {
    // Captures this, so the Log must outlive every copy of the function it hands out.
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  bool has(const std::string& piece) {
    std::lock_guard lock(mutex);
    for (const std::string& line : lines) {
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }
};

// The payload packed into a page's data elements, inflated.
std::string payload_of(const std::string& html) {
  std::string packed;
  const std::string open = "<script type=\"text/plain\">";
  // Each pass starts searching behind the opening tag just read, so the loop moves on and ends
  // when no further tag is found.
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    at += open.size();
    packed += html.substr(at, html.find("</script>", at) - at);
  }
  // Joined before decoding: the elements together hold one base64 text of one gzip stream, and a
  // piece need not decode alone.
  return gunzip(unbase64(packed));
}

// The served page carries the tables that read a query and no row, whatever the server holds,
// and tells the page to ask the server.
TEST(NetserverSearchPage, TheServedPageHoldsNoRows) {
  TempDir dir("ql-page-");
  const netserver::BuiltPage page = netserver::build_served_page(text_of(dir.path() / "page"));
  const std::string html = gunzip(page.gzip);
  EXPECT_EQ(page.plain_size, html.size());
  EXPECT_NE(html.find("unpackPiece"), std::string::npos);
  // An HTTP entity tag is a quoted string, so the quotes belong to the value.
  EXPECT_EQ(page.etag.front(), '"');
  const std::string payload = payload_of(html);
  // Comparing the position with 0 makes this a test of how the payload starts.
  EXPECT_EQ(payload.find("{\"title\":\"青鸾书匣网络版\",\"no_local\":true,\"served\":true,"), 0u)
      << payload.substr(0, 80);
  EXPECT_NE(payload.find("\"stop\":["), std::string::npos) << "the stop words read a query";
  EXPECT_NE(payload.find("\"total\":0,"), std::string::npos);
  // An empty list of rows followed by the closing brace: five characters, two of them line breaks.
  EXPECT_EQ(payload.substr(payload.size() - 5), "[\n\n]}");
}

// The export holds every stored record, names every machine (none is local), and a record the
// builder cannot read costs that record only, with the manifest named.
TEST(NetserverSearchPage, TheExportHoldsEveryStoredRecord) {
  TempDir dir("ql-page-");
  const std::string manifests = text_of(dir.path() / "m");
  platform::create_dirs(manifests);
  platform::write_file_atomic(platform::join_path(manifests, "manifest-a.jsonl"), manifest("甲机"));
  platform::write_file_atomic(platform::join_path(manifests, "manifest-b.jsonl"), manifest("乙机"));
  // A string where the size should be a number spoils the only record of this manifest, which is
  // why 丙机 is not looked for below.
  platform::write_file_atomic(platform::join_path(manifests, "manifest-c.jsonl"),
                              manifest("丙机", "\"many\""));
  Log log;
  const std::string path =
      netserver::export_full_page(manifests, text_of(dir.path() / "out"), log.sink());
  EXPECT_EQ(path.rfind(text_of(dir.path() / "out"), 0), 0u) << path;
  const std::optional<std::string> html = platform::read_file(path);
  ASSERT_TRUE(html);
  const std::string payload = payload_of(*html);
  EXPECT_EQ(payload.find("{\"title\":\"青鸾书匣网络版\",\"no_local\":true,\"machines\""), 0u)
      << payload.substr(0, 80);
  for (const char* machine : {"甲机", "乙机"}) {
    // The payload is still raw JSON, so the backslash of the path appears doubled.
    EXPECT_NE(payload.find(std::string("D:\\\\") + machine), std::string::npos) << machine;
  }
  EXPECT_TRUE(log.has("manifest-c.jsonl 里有 1 行已损坏"));

  // No manifest holds a record: the message says so, and nothing is written.
  for (const char* name : {"manifest-a.jsonl", "manifest-b.jsonl", "manifest-c.jsonl"}) {
    // Header lines alone: the manifests exist and are well formed, but there is no record to
    // export.
    platform::write_file_atomic(platform::join_path(manifests, name),
                                manifest::manifest_header_line("甲机", "", {}));
  }
  EXPECT_THROW(netserver::export_full_page(manifests, text_of(dir.path() / "empty"), log.sink()),
               std::runtime_error);
  EXPECT_FALSE(platform::exists(text_of(dir.path() / "empty" / "青鸾书匣网络版-离线版.html")));
}

}  // namespace
