
/*
 * Checks how base::LineReader cuts text into lines, once from a file on disk and once from bytes
 * in memory, against the same expected list. The helpers open a reader with a line limit and drain
 * it into strings, where markers such as "<long>" and "<unopened>" stand for results without text.
 * A table of contents then runs through both helpers, so the two sources must agree.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/line_reader.h"

#include "temp_dir.h"

namespace {

using base::LineReader;
using test_support::TempDir;
using test_support::text_of;

// Every result of a whole reading, a line as its text and a passed-over line as "<long>".
std::vector<std::string> read_rest(LineReader& reader) {
  std::vector<std::string> out;
  std::string_view line;
  for (;;) {
    const LineReader::Next next = reader.next(line);
    if (next == LineReader::Next::end) return out;
    // An error throws away the lines gathered so far, so a reading that broke off cannot match an
    // expected list.
    if (next == LineReader::Next::error) return {"<error>"};
    out.push_back(next == LineReader::Next::too_long ? "<long>" : std::string(line));
  }
}

std::vector<std::string> read_all(const std::string& path, std::size_t max_line) {
  LineReader reader(max_line);
  if (!reader.open(path)) return {"<unopened>"};
  return read_rest(reader);
}

std::vector<std::string> read_all_bytes(std::string_view bytes, std::size_t max_line) {
  LineReader reader(max_line);
  reader.open_bytes(bytes);
  return read_rest(reader);
}

TEST(LineReader, LinesEndsAndBounds) {
  const std::string piece_edge(65535, 'p');  // puts a CR on the last byte of the first piece
  struct Case {
    std::string content;
    std::size_t max_line;
    std::vector<std::string> expect;
  };
  // The limit counts a line without its end: at 10, ten digits pass and eleven give "<long>".
  const Case cases[] = {
      {"", 10, {}},
      {"a\nb\n", 10, {"a", "b"}},
      {"a\r\nb\rc", 10, {"a", "b", "c"}},
      {"\n\r\n\r", 10, {"", "", ""}},
      {"0123456789\n01234567890\nok", 10, {"0123456789", "<long>", "ok"}},
      {std::string(200000, 'x') + "\r\nafter", 10, {"<long>", "after"}},
      {std::string(200000, 'x'), 10, {"<long>"}},
      {piece_edge + "\r\nnext", 1 << 20, {piece_edge, "next"}},
      {piece_edge + "\r\r\nnext", 1 << 20, {piece_edge, "", "next"}},
  };
  TempDir dir("ql_lines_");
  for (const Case& c : cases) {
    const std::string path = text_of(dir.path() / "f.txt");
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // read_all opens it.
    std::ofstream(dir.path() / "f.txt", std::ios::binary) << c.content;
    EXPECT_EQ(read_all(path, c.max_line), c.expect) << c.content.substr(0, 40);
    EXPECT_EQ(read_all_bytes(c.content, c.max_line), c.expect) << c.content.substr(0, 40);
  }
}

// An empty file gives an empty list, so "<unopened>" shows that open itself refused the path.
TEST(LineReader, RefusesWhatIsNoRegularFile) {
  TempDir dir("ql_lines_");
  EXPECT_EQ(read_all(text_of(dir.path()), 10), std::vector<std::string>{"<unopened>"});
  EXPECT_EQ(read_all(text_of(dir.path() / "missing"), 10), std::vector<std::string>{"<unopened>"});
}

}  // namespace
