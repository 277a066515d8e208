
/*
 * Passes manifest texts to check_manifest and checks the verdict, and in places the machine name,
 * row count or problem text. Valid input comes from the same manifest functions that write real
 * lines, so a change of format that the checker doesn't follow fails here. Malformed lines are
 * written by hand, mostly after a valid header, so that the fault lies in the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/manifest.h"
#include "netserver/manifest_check.h"

namespace {

using netserver::check_manifest;
using netserver::ManifestVerdict;

// Ends with its own line end, so records are appended directly and one more "\r\n" makes a blank
// line.
const std::string HEADER =
    manifest::manifest_header_line("教务处-PC", "2026-01-02 03:04:05", {"D:\\"});

std::string record(std::string path) {
  manifest::ManifestRecord r;
  r.p = std::move(path);
  r.n = "a.docx";
  r.e = "docx";
  r.s = 12;
  r.m = 1700000000;
  r.t = "文本";
  return manifest::manifest_record_line(r);
}

TEST(NetserverManifestCheck, ManifestsAsTheClientWritesThem) {
  // The second argument is the longest line allowed, in bytes; 1 << 20 is far above these lines,
  // so length plays no part in the verdict.
  const auto check = check_manifest(HEADER + record("D:\\a.docx") + record("D:\\b\\c.docx"), 1 << 20);
  EXPECT_EQ(check.verdict, ManifestVerdict::ok) << check.problem;
  EXPECT_EQ(check.machine, "教务处-PC");
  EXPECT_EQ(check.rows, 2u);

  // A manifest without records is valid and counts 0 rows, whereas an empty text, which lacks even
  // the header, is invalid.
  const auto header_only = check_manifest(HEADER, 1 << 20);
  EXPECT_EQ(header_only.verdict, ManifestVerdict::ok);
  EXPECT_EQ(header_only.rows, 0u);
}

TEST(NetserverManifestCheck, LinesThatAreNotAManifest) {
  struct Case {
    const char* what;
    std::string bytes;
    ManifestVerdict verdict;
  };
  const std::string rec = record("D:\\a.docx");
  // Some rows turn on one detail. "no header" starts with a record, which has a p and so can't
  // serve as a header. The control character is written as the JSON escape \n, so it appears only
  // once the string is decoded. A p inside a nested object doesn't make the line a record.
  const std::vector<Case> cases = {
      {"LF line ends", "{\"machine\":\"A\"}\n{\"p\":\"x\",\"s\":1,\"m\":2}\n", ManifestVerdict::ok},
      {"last line without its end", "{\"machine\":\"A\"}\r\n{\"p\":\"x\"}", ManifestVerdict::ok},
      {"empty", "", ManifestVerdict::invalid},
      {"no header", rec + rec, ManifestVerdict::invalid},
      {"header with a p", "{\"machine\":\"A\",\"p\":\"x\"}\r\n", ManifestVerdict::invalid},
      {"empty machine", "{\"machine\":\"\"}\r\n", ManifestVerdict::invalid},
      {"machine not text", "{\"machine\":7}\r\n", ManifestVerdict::invalid},
      {"machine with a control character", "{\"machine\":\"A\\nB\"}\r\n", ManifestVerdict::invalid},
      {"machine too long", "{\"machine\":\"" + std::string(201, 'x') + "\"}\r\n", ManifestVerdict::invalid},
      {"blank line", HEADER + "\r\n" + rec, ManifestVerdict::invalid},
      {"record without p", HEADER + "{\"n\":\"x\"}\r\n", ManifestVerdict::invalid},
      {"record p not text", HEADER + "{\"p\":1}\r\n", ManifestVerdict::invalid},
      {"size not whole", HEADER + "{\"p\":\"x\",\"s\":1.5}\r\n", ManifestVerdict::invalid},
      {"time as text", HEADER + "{\"p\":\"x\",\"m\":\"12\"}\r\n", ManifestVerdict::invalid},
      {"snippet not text", HEADER + "{\"p\":\"x\",\"t\":null}\r\n", ManifestVerdict::invalid},
      {"array line", HEADER + "[1]\r\n", ManifestVerdict::invalid},
      {"not JSON", HEADER + "{\"p\":\r\n", ManifestVerdict::invalid},
      {"invalid UTF-8", HEADER + "{\"p\":\"\xff\"}\r\n", ManifestVerdict::invalid},
      {"byte-order mark", "\xEF\xBB\xBF" + HEADER, ManifestVerdict::invalid},
      {"deep nesting", HEADER + "{\"p\":\"x\",\"z\":[[[[[[1]]]]]]}\r\n", ManifestVerdict::invalid},
      {"nested p does not count", HEADER + "{\"q\":{\"p\":\"x\"}}\r\n", ManifestVerdict::invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_manifest(c.bytes, 1 << 20).verdict, c.verdict) << c.what;
  }
}

TEST(NetserverManifestCheck, LineLengthLimitCountsTheLineWithoutItsEnd) {
  const std::string line = "{\"p\":\"" + std::string(100, 'x') + "\"}";  // 108 bytes
  // The limit equals the line's 108 bytes; if "\r\n" counted, the length would be 110 and this
  // would be refused.
  EXPECT_EQ(check_manifest(HEADER + line + "\r\n", line.size()).verdict, ManifestVerdict::ok);
  const auto over = check_manifest(HEADER + line + "\r\n", line.size() - 1);
  EXPECT_EQ(over.verdict, ManifestVerdict::line_too_long);
  EXPECT_NE(over.problem.find("第 2 行"), std::string::npos) << over.problem;
}

}  // namespace
