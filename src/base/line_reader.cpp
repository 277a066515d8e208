#include "base/line_reader.h"

#include "base/interrupt.h"

namespace base {
namespace {

constexpr std::size_t PIECE = 1 << 16;

}  // namespace

bool LineReader::open(const std::string& path) {
  buffer_.clear();
  begin_ = 0;
  skip_lf_ = passing_over_ = at_end_ = error_ = false;
  memory_.reset();
  return file_.open(path);
}

void LineReader::open_bytes(std::string_view bytes) {
  buffer_.clear();
  begin_ = 0;
  skip_lf_ = passing_over_ = at_end_ = error_ = false;
  // Taken in pieces like a file, so that both readings split lines by the same code.
  memory_ = bytes;
}

bool LineReader::fill() {
  if (at_end_ || error_) return false;
  check_interrupt();
  // Consumed bytes are dropped first, so the buffer never holds more than one line and a piece.
  if (begin_ > 0) {
    buffer_.erase(0, begin_);
    begin_ = 0;
  }
  const std::size_t old_size = buffer_.size();
  if (memory_) {
    const std::string_view piece = memory_->substr(0, PIECE);
    memory_->remove_prefix(piece.size());
    buffer_.append(piece);
    if (piece.empty()) at_end_ = true;
    return !piece.empty();
  }
  buffer_.resize(old_size + PIECE);
  const std::optional<std::size_t> n = file_.read(buffer_.data() + old_size, PIECE);
  buffer_.resize(old_size + n.value_or(0));
  if (!n) error_ = true;
  if (n && *n == 0) at_end_ = true;
  return n && *n > 0;
}

LineReader::Next LineReader::next(std::string_view& line) {
  for (;;) {
    if (skip_lf_ && begin_ < buffer_.size()) {
      if (buffer_[begin_] == '\n') ++begin_;
      skip_lf_ = false;
    }
    const std::size_t end = buffer_.find_first_of("\r\n", begin_);
    if (end != std::string::npos) {
      const std::size_t start = begin_;
      begin_ = end + 1;
      if (buffer_[end] == '\r') skip_lf_ = true;
      if (passing_over_) {
        passing_over_ = false;  // the end of a line already reported as too long
        continue;
      }
      if (end - start > max_line_) return Next::too_long;
      line = std::string_view(buffer_).substr(start, end - start);
      return Next::line;
    }
    if (passing_over_) {
      begin_ = buffer_.size();
    } else if (buffer_.size() - begin_ > max_line_) {
      // Reported at once; the rest of the line is passed over by the next call, so a caller
      // that wants only the first line never reads on through a file without line ends.
      passing_over_ = true;
      begin_ = buffer_.size();
      return Next::too_long;
    }
    if (!fill()) {
      if (error_) return Next::error;
      passing_over_ = false;
      if (begin_ >= buffer_.size()) return Next::end;
      const std::size_t start = begin_;
      begin_ = buffer_.size();
      line = std::string_view(buffer_).substr(start);
      return Next::line;
    }
  }
}

}  // namespace base
