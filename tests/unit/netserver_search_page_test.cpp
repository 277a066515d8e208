
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/manifest.h"
#include "netserver/search_page.h"
#include "platform/platform.h"

#include "gunzip.h"
#include "temp_dir.h"

namespace {

using test_support::TempDir;
using test_support::text_of;

std::string manifest(const std::string& machine, const std::string& size_json = "12") {
  return manifest::manifest_header_line(machine, "2026-01-01 00:00:00", {"D:\\"}) +
         "{\"p\": \"D:\\\\" + machine + "\\\\a.docx\", \"n\": \"a.docx\", \"e\": \"docx\", \"s\": " +
         size_json + ", \"m\": 1700000000, \"t\": \"x\"}\r\n";
}

struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink() {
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

// Each build replaces the page served only once it is complete; a build that fails leaves the
// last good page in place.
TEST(NetserverSearchPage, RebuildsReplaceThePageOnlyWhenTheySucceed) {
  TempDir dir("ql-page-");
  const std::string manifests = text_of(dir.path() / "m");
  platform::create_dirs(manifests);
  Log log;
  netserver::SearchPage page(manifests, text_of(dir.path() / "page"), std::chrono::milliseconds(0),
                             log.sink());
  page.wait_idle();
  EXPECT_EQ(page.current(), nullptr) << "no manifest, no page";
  EXPECT_TRUE(log.has("还没有电脑上传清单"));
  EXPECT_FALSE(log.has("搜索页没有更新"));

  platform::write_file_atomic(platform::join_path(manifests, "manifest-a.jsonl"), manifest("甲机"));
  page.changed();
  page.wait_idle();
  const auto first = page.current();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->version, 1u);
  const std::string html = gunzip(first->gzip);
  EXPECT_NE(html.find("unpackPiece"), std::string::npos);
  EXPECT_EQ(first->plain_size, html.size());
  // A browser reaching the server sits on none of the machines, and the payload says so.
  std::string packed;
  const std::string open = "<script type=\"text/plain\">";
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    at += open.size();
    packed += html.substr(at, html.find("</script>", at) - at);
  }
  const std::string payload = gunzip(unbase64(packed));
  EXPECT_EQ(payload.find("{\"title\":\"青鸾书匣\",\"no_local\":true,"), 0u) << payload.substr(0, 80);
  EXPECT_EQ(first->etag.front(), '"');

  platform::write_file_atomic(platform::join_path(manifests, "manifest-b.jsonl"), manifest("乙机"));
  page.changed();
  page.wait_idle();
  const auto second = page.current();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->version, 2u);
  EXPECT_NE(second->etag, first->etag);

  // A size the builder cannot read costs that record only, and the log names the manifest.
  platform::write_file_atomic(platform::join_path(manifests, "manifest-c.jsonl"),
                              manifest("丙机", "\"many\""));
  page.changed();
  page.wait_idle();
  const auto third = page.current();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->version, 3u);
  EXPECT_TRUE(log.has("manifest-c.jsonl 里有 1 行已损坏"));

  // A build that fails (no manifest holds a record any more) leaves the last page served.
  for (const char* name : {"manifest-a.jsonl", "manifest-b.jsonl", "manifest-c.jsonl"}) {
    platform::write_file_atomic(platform::join_path(manifests, name),
                                manifest::manifest_header_line("甲机", "", {}));
  }
  page.changed();
  page.wait_idle();
  EXPECT_EQ(page.current(), third);
  EXPECT_TRUE(log.has("搜索页没有更新"));
}

// The served page differs from the offline one in one statement only: no machine is local.
// Stopping the server does not wait for a long build: it stops at its next safe point, says so,
// and leaves no page of half the data.
TEST(NetserverSearchPage, StopLeavesARunningBuildUnfinished) {
  TempDir dir("ql-page-");
  const std::string manifests = text_of(dir.path() / "m");
  platform::create_dirs(manifests);
  std::string big = manifest::manifest_header_line("大机", "2026-01-01 00:00:00", {"D:\\"});
  for (int i = 0; i < 200000; ++i) {
    manifest::ManifestRecord record;
    record.n = "文件" + std::to_string(i) + ".docx";
    record.p = "D:\\资料\\" + std::to_string(i % 97) + "\\" + record.n;
    record.e = "docx";
    record.s = i;
    record.m = 1700000000 + i;
    record.t = "关于第" + std::to_string(i) + "期培训的通知 " + std::string(40, 'a' + i % 26);
    big += manifest::manifest_record_line(record);
  }
  platform::write_file_atomic(platform::join_path(manifests, "manifest-big.jsonl"), big);
  Log log;
  netserver::SearchPage page(manifests, text_of(dir.path() / "page"), std::chrono::milliseconds(0),
                             log.sink());
  while (!log.has("正在重建搜索页")) std::this_thread::yield();
  page.stop();
  EXPECT_TRUE(log.has("搜索页的重建停在半途")) << "the build ran to its end before the stop";
  EXPECT_FALSE(log.has("搜索页已更新"));
  EXPECT_EQ(page.current(), nullptr);
  EXPECT_FALSE(platform::exists(text_of(dir.path() / "page" / "青鸾书匣-离线版.html")));
}

}  // namespace
