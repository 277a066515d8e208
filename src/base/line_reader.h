// Lines of a file read in pieces, each line bounded, so that no input file, whatever its size
// or whatever stands behind its name, is ever held whole or read without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace base {

class LineReader {
 public:
  enum class Next {
    line,      // `line` holds the next line, without its end (LF, CR LF or CR)
    too_long,  // a line longer than the bound: reported once, its rest passed over later
    end,
    error,     // a read failed part-way
  };

  explicit LineReader(std::size_t max_line) : max_line_(max_line) {}

  // False when the file is missing, unreadable or no regular file (see platform::InputFile).
  bool open(const std::string& path);
  // Reads the lines of bytes already in memory, which must outlive the reading, exactly as it
  // would read them from a file.
  void open_bytes(std::string_view bytes);

  // The view stays valid until the next call. Throws base::Interrupted when Ctrl+C was pressed,
  // checked at every piece read, so that even a huge file without line ends stops at once.
  Next next(std::string_view& line);

 private:
  bool fill();  // appends one piece; false at the end or on an error (error_ says which)

  platform::InputFile file_;
  std::optional<std::string_view> memory_;  // the unread bytes, when reading from memory
  std::size_t max_line_;
  std::string buffer_;
  std::size_t begin_ = 0;         // start of the unread part of buffer_
  bool skip_lf_ = false;          // the last line ended in CR: a following LF belongs to it
  bool passing_over_ = false;     // inside a line reported as too long: drop up to its end
  bool at_end_ = false;
  bool error_ = false;
};

}  // namespace base
