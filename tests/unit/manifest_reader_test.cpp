
/*
 * Checks the manifest reader under its two policies: the strict one, which refuses a whole
 * manifest for one bad line, and the lenient one, which passes damage over and keeps the rest. One
 * helper runs a reading and gathers what the callback receives, so that tests can compare whole
 * readings. A shared table of good and bad manifests feeds three tests: the strict verdicts, the
 * agreement of the two policies on what the strict one accepts, and the agreement of a file with
 * its bytes. The other tests cover damage, line limits, the header-only reading and the conversion
 * of values to whole numbers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "formats/manifest.h"
#include "formats/manifest_reader.h"

#include "temp_dir.h"

namespace {

using manifest::Failure;
using manifest::Policy;

// The line carries its own end, so the tests append records to it directly; a further "\r\n" after
// it makes a blank line.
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

// What a reading gives, every record's members as the page builder takes them.
struct Read {
  // The outcome of the whole reading; the vectors below are filled record by record while it runs.
  manifest::Reading reading;
  // One string for each record, its six members in a fixed order, so that two readings compare
  // with a single equality.
  std::vector<std::string> records;
  std::vector<manifest::Value> sizes;  // each record's "s"
  std::vector<manifest::Line> lines;
};

// Joins the kind, the text and the whole number. The kind is needed because different values can
// give the same number: a missing size counts as 0, as a false does.
std::string described(const manifest::Value& value) {
  const auto whole = manifest::whole_number(value);
  return std::to_string(static_cast<int>(value.kind)) + ":" + value.text + ":" +
         (whole ? std::to_string(*whole) : "none");
}

// The callback fills the vectors through its reference while read_bytes runs, and the reading is
// stored once it returns. Callers that need an accepted manifest must look at the failure first.
Read read(std::string_view bytes, Policy policy, std::size_t max_line = 1 << 20) {
  manifest::ReadOptions options;
  options.policy = policy;
  options.max_line = max_line;
  Read out;
  out.reading = manifest::read_bytes(bytes, options, [&out](manifest::Line& line) {
    std::string shown;
    for (const manifest::Value* v : {&line.p, &line.n, &line.e, &line.t, &line.s, &line.m}) {
      shown += described(*v) + "|";
    }
    out.records.push_back(shown);
    out.sizes.push_back(line.s);
    out.lines.push_back(line);
  });
  return out;
}

manifest::Reading strict(std::string_view bytes, std::size_t max_line = 1 << 20) {
  return read(bytes, Policy::strict, max_line).reading;
}

TEST(ManifestReaderStrict, ManifestsAsTheClientWritesThem) {
  const auto check = strict(HEADER + record("D:\\a.docx") + record("D:\\b\\c.docx"));
  EXPECT_EQ(check.failure, Failure::none) << check.problem;
  EXPECT_EQ(check.machine, "教务处-PC");
  EXPECT_EQ(check.scanned_at, "2026-01-02 03:04:05");
  EXPECT_EQ(check.roots, std::vector<std::string>{"D:\\"});
  // Only the texts of a top-level list, the last one when the key repeats.
  const std::string odd_roots =
      "{\"machine\":\"A\",\"roots\":[\"x\"],\"roots\":[\"C:\\\\\",7,[\"y\"],\"E:\\\\\"],"
      "\"o\":{\"roots\":[\"z\"]}}\r\n";
  EXPECT_EQ(strict(odd_roots).roots, (std::vector<std::string>{"C:\\", "E:\\"}));
  EXPECT_EQ(check.records, 2u);

  // A header alone is a complete manifest, so a scan that found nothing is accepted with 0
  // records.
  const auto header_only = strict(HEADER);
  EXPECT_EQ(header_only.failure, Failure::none);
  EXPECT_EQ(header_only.records, 0u);
}

struct Case {
  // Printed when an expectation fails, to tell which row it was.
  const char* what;
  std::string bytes;
  Failure strict;  // what the strict policy says of it
};

// Manifests good and bad: the strict policy's verdict on each, and the lenient reading of them
// all is compared with it below.
std::vector<Case> cases() {
  // The record ends in the two bytes CR LF. The row with two objects on a line cuts them off with
  // size() - 2, so that the next record follows on the same line.
  const std::string rec = record("D:\\a.docx");
  // A record needs only a "p" that is text. The other members may be absent, but one that is
  // present must have the right kind: {"p":"x"} passes, while a null "t" or a "m" given as text
  // fails the whole manifest.
  return {
      {"as written", HEADER + rec + record("D:\\b.txt"), Failure::none},
      {"LF line ends", "{\"machine\":\"A\"}\n{\"p\":\"x\",\"s\":1,\"m\":2}\n", Failure::none},
      {"CR line ends", "{\"machine\":\"A\"}\r{\"p\":\"x\",\"s\":1,\"m\":2}\r", Failure::none},
      {"last line without its end", "{\"machine\":\"A\"}\r\n{\"p\":\"x\"}", Failure::none},
      {"blanks around the object", " {\"machine\":\"A\"}\t\r\n {\"p\":\"x\"} ", Failure::none},
      {"repeated key keeps its last value", HEADER + "{\"p\":1,\"p\":\"x\"}\r\n", Failure::none},
      {"largest size", HEADER + "{\"p\":\"x\",\"s\":9223372036854775807}\r\n", Failure::none},
      {"negative time", HEADER + "{\"p\":\"x\",\"m\":-86400}\r\n", Failure::none},
      {"empty", "", Failure::invalid},
      {"no header", rec + rec, Failure::invalid},
      {"header with a p", "{\"machine\":\"A\",\"p\":\"x\"}\r\n", Failure::invalid},
      {"empty machine", "{\"machine\":\"\"}\r\n", Failure::invalid},
      {"machine not text", "{\"machine\":7}\r\n", Failure::invalid},
      {"machine with a control character", "{\"machine\":\"A\\nB\"}\r\n", Failure::invalid},
      {"machine too long", "{\"machine\":\"" + std::string(201, 'x') + "\"}\r\n", Failure::invalid},
      {"blank line", HEADER + "\r\n" + rec, Failure::invalid},
      {"record without p", HEADER + "{\"n\":\"x\"}\r\n", Failure::invalid},
      {"record p not text", HEADER + "{\"p\":1}\r\n", Failure::invalid},
      {"size not whole", HEADER + "{\"p\":\"x\",\"s\":1.5}\r\n", Failure::invalid},
      // The page builder cannot take a size past the signed 64-bit range.
      {"size past the range", HEADER + "{\"p\":\"x\",\"s\":9223372036854775808}\r\n",
       Failure::invalid},
      {"time as text", HEADER + "{\"p\":\"x\",\"m\":\"12\"}\r\n", Failure::invalid},
      {"snippet not text", HEADER + "{\"p\":\"x\",\"t\":null}\r\n", Failure::invalid},
      {"array line", HEADER + "[1]\r\n", Failure::invalid},
      {"not JSON", HEADER + "{\"p\":\r\n", Failure::invalid},
      {"two objects on a line", HEADER + rec.substr(0, rec.size() - 2) + rec, Failure::invalid},
      {"invalid UTF-8", HEADER + "{\"p\":\"\xff\"}\r\n", Failure::invalid},
      {"byte-order mark", "\xEF\xBB\xBF" + HEADER, Failure::invalid},
      {"byte-order mark on a record", HEADER + "\xEF\xBB\xBF" + rec, Failure::invalid},
      {"deep nesting", HEADER + "{\"p\":\"x\",\"z\":[[[[[[1]]]]]]}\r\n", Failure::invalid},
      {"nested p does not count", HEADER + "{\"q\":{\"p\":\"x\"}}\r\n", Failure::invalid},
      {"ideographic space around", HEADER + "\u3000" + rec, Failure::invalid},
  };
}

TEST(ManifestReaderStrict, LinesThatAreNotAManifest) {
  for (const Case& c : cases()) {
    const auto check = strict(c.bytes);
    EXPECT_EQ(check.failure, c.strict) << c.what;
    // A refusal must come with a message and an acceptance without one, so the problem text is
    // empty exactly when the failure is none.
    EXPECT_EQ(check.problem.empty(), c.strict == Failure::none) << c.what << check.problem;
  }
}

// The server stores only what the strict policy accepts; every page builder reads stored
// manifests leniently. Whatever the first accepts, the second must read alike, with values the
// page takes as they stand.
TEST(ManifestReader, WhatTheStrictPolicyAcceptsTheLenientOneReadsAlike) {
  for (const Case& c : cases()) {
    const Read strict_read = read(c.bytes, Policy::strict);
    // Refused manifests are left out, since the lenient policy may still find records in them and
    // the two readings need not match.
    if (strict_read.reading.failure != Failure::none) continue;
    const Read lenient_read = read(c.bytes, Policy::lenient);
    EXPECT_EQ(lenient_read.reading.failure, Failure::none) << c.what;
    EXPECT_EQ(lenient_read.reading.machine, strict_read.reading.machine) << c.what;
    EXPECT_EQ(lenient_read.reading.scanned_at, strict_read.reading.scanned_at) << c.what;
    EXPECT_EQ(lenient_read.reading.records, strict_read.reading.records) << c.what;
    EXPECT_EQ(lenient_read.records, strict_read.records) << c.what;
    for (const manifest::Line& line : lenient_read.lines) {
      // Texts the page shows as they are, numbers it takes without a failure.
      EXPECT_EQ(line.p.kind, manifest::Kind::text) << c.what;
      // A missing text is allowed because the strict policy accepts records that hold only "p".
      for (const manifest::Value* text : {&line.n, &line.e, &line.t}) {
        EXPECT_TRUE(text->kind == manifest::Kind::text || text->kind == manifest::Kind::missing)
            << c.what;
      }
      // This holds for absent numbers too, because a missing value converts to 0.
      EXPECT_TRUE(manifest::whole_number(line.s).has_value()) << c.what;
      EXPECT_TRUE(manifest::whole_number(line.m).has_value()) << c.what;
    }
  }
}

TEST(ManifestReaderLenient, DamageIsPassedOverAndTheRestRead) {
  const std::string rec = record("D:\\a.docx");
  const std::string damaged = "not json\r\n" + HEADER + "\r\n[1]\r\n\xEF\xBB\xBF" + rec +
                              "{\"q\":1}\r\n" + std::string(200, 'x') + "\r\n" + rec +
                              "{\"p\":7,\"s\":\"12\"}";
  const Read got = read(damaged, Policy::lenient, 150);
  EXPECT_EQ(got.reading.failure, Failure::none);
  // The header is the first object line, wherever it stands.
  EXPECT_EQ(got.reading.machine, "教务处-PC");
  // The record after the long line, and the one whose values the caller must judge.
  ASSERT_EQ(got.reading.records, 2u);
  // The size stays the text it was written as; the lenient reading does not turn it into a number
  // or drop the record.
  EXPECT_EQ(got.sizes[1].kind, manifest::Kind::text);
  EXPECT_EQ(got.lines[1].number, 9u);
  // "not json", "[1]", the line after a byte-order mark and the long one; an object without
  // "p" is no damage, only no record.
  EXPECT_EQ(got.reading.damaged_lines, 4u);
  EXPECT_EQ(got.reading.first_damaged_line, 1u);
}

TEST(ManifestReaderLenient, LinesThatAreNotUtf8ArePassedOverAndCounted) {
  // In UTF-8 "年" takes three bytes, and the cut below keeps two of them, so the last line ends
  // inside a character.
  const std::string cut_record = record("D:\\年度总结.docx");
  // A copy cut inside the last character, a stray byte in the middle and an encoded
  // surrogate: each line is lost, the records between them are kept.
  const std::string text = HEADER + record("D:\\a.docx") + "{\"p\":\"\xff\"}\r\n" +
                           record("D:\\b.docx") + "{\"p\":\"\xED\xA0\x80\"}\n" +
                           cut_record.substr(0, cut_record.find("年") + 2);
  const Read got = read(text, Policy::lenient);
  EXPECT_EQ(got.reading.failure, Failure::none);
  EXPECT_EQ(got.reading.machine, "教务处-PC");
  ASSERT_EQ(got.reading.records, 2u);
  EXPECT_EQ(got.lines[0].p.text, "D:\\a.docx");
  EXPECT_EQ(got.lines[1].p.text, "D:\\b.docx");
  EXPECT_EQ(got.reading.damaged_lines, 3u);
  EXPECT_EQ(got.reading.first_damaged_line, 3u);
}

TEST(ManifestReaderLenient, HeaderOnlyStopsAtTheFirstObjectLine) {
  manifest::ReadOptions options;
  options.header_only = true;
  int records = 0;
  const auto count = [&records](manifest::Line&) { ++records; };
  const auto named = manifest::read_bytes("junk\r\n" + HEADER + record("D:\\a"), options, count);
  EXPECT_EQ(named.machine, "教务处-PC");
  // Here a record is the first object line, so the reading stops there with no machine name and
  // does not go on to the header behind it.
  const auto unnamed = manifest::read_bytes(record("D:\\a") + HEADER, options, count);
  EXPECT_EQ(unnamed.machine, "");
  // Neither reading hands a record to the callback, not even the one whose first object line is a
  // record.
  EXPECT_EQ(records, 0);
}

TEST(ManifestReader, LineLengthLimitCountsTheLineWithoutItsEnd) {
  const std::string line = "{\"p\":\"" + std::string(100, 'x') + "\"}";  // 108 bytes
  // With its CR LF the line takes 110 bytes, yet a limit of 108 accepts it.
  EXPECT_EQ(strict(HEADER + line + "\r\n", line.size()).failure, Failure::none);
  const auto over = strict(HEADER + line + "\r\n", line.size() - 1);
  EXPECT_EQ(over.failure, Failure::line_too_long);
  EXPECT_NE(over.problem.find("第 2 行"), std::string::npos) << over.problem;
  // The lenient reading passes the long line over.
  EXPECT_EQ(read(HEADER + line + "\r\n", Policy::lenient, line.size() - 1).reading.records, 0u);
}

TEST(ManifestReader, AFileReadsAsItsBytes) {
  test_support::TempDir dir("ql_manifest_reader_");
  for (const Case& c : cases()) {
    const auto path = dir.path() / "manifest-X.jsonl";
    std::ofstream(path, std::ios::binary) << c.bytes;
    for (const Policy policy : {Policy::lenient, Policy::strict}) {
      manifest::ReadOptions options;
      options.policy = policy;
      const manifest::Reading from_file =
          manifest::read_file(test_support::text_of(path), options);
      const manifest::Reading from_bytes = manifest::read_bytes(c.bytes, options);
      EXPECT_EQ(from_file.failure, from_bytes.failure) << c.what;
      EXPECT_EQ(from_file.machine, from_bytes.machine) << c.what;
      EXPECT_EQ(from_file.records, from_bytes.records) << c.what;
      // The messages must match as well, so their wording cannot depend on whether a path or bytes
      // were read.
      EXPECT_EQ(from_file.problem, from_bytes.problem) << c.what;
    }
  }
  manifest::ReadOptions options;
  EXPECT_EQ(manifest::read_file(test_support::text_of(dir.path() / "missing"), options).failure,
            Failure::unreadable);
}

TEST(ManifestReader, WholeNumbersOfTheLenientReading) {
  struct NumberCase {
    const char* json_value;
    std::optional<std::int64_t> whole;
  };
  // Fractions are cut towards zero, so -1.9 gives -1. Text counts when it holds a number, with
  // blanks around it, single underscores between digits or full-width digits. An empty optional
  // means no number: 9223372036854775808 is one past the signed 64-bit range and is not clamped,
  // and a null gives none although a missing size gives 0.
  const NumberCase numbers[] = {
      {"12", 12},          {"-7", -7},           {"1.9", 1},
      {"-1.9", -1},        {"true", 1},          {"false", 0},
      {"\" 12 \"", 12},    {"\"1_000\"", 1000},  {"\"１２\"", 12},
      {"\"12 MB\"", {}},   {"\"1__0\"", {}},     {"null", {}},
      {"[1]", {}},         {"1e300", {}},        {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", {}},
  };
  for (const NumberCase& n : numbers) {
    // The lenient policy is needed, since the strict one refuses sizes such as fractions before
    // they could be converted.
    const Read got =
        read(HEADER + "{\"p\":\"x\",\"s\":" + n.json_value + "}\r\n", Policy::lenient);
    // The record must arrive even when its size is no number, and the next line reads the first
    // element.
    ASSERT_EQ(got.sizes.size(), 1u) << n.json_value;
    EXPECT_EQ(manifest::whole_number(got.sizes[0]), n.whole) << n.json_value;
  }
  // A missing size is 0.
  EXPECT_EQ(manifest::whole_number(manifest::Value{}), 0);
}

}  // namespace
