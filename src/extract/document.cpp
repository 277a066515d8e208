#include "extract/document.h"

#include <algorithm>

#include "extract/snippet.h"
#include "platform/platform.h"

namespace extract {
namespace {

// Pieces are read in whole aligned blocks: neighbouring small reads (the sectors of one chain,
// the objects of one update) then cost one read, while a scattered one wastes little budget.
constexpr std::uint64_t BLOCK = 4096;

}  // namespace

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::on_disk(const std::string& path) {
  Document document;
  document.path_ = path;
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (status) {
    document.size_ = status->size;
  } else {
    document.unreadable_ = true;
  }
  return document;
}

Document Document::in_memory(std::string_view bytes) {
  Document document;
  document.size_ = bytes.size();
  document.memory_ = bytes;
  return document;
}

Document Document::pieces_in_memory(std::string_view bytes) {
  Document document = in_memory(bytes);
  document.pieces_from_memory_ = true;
  return document;
}

bool Document::in_pieces() const {
  return pieces_from_memory_ || (!memory_ && size_ > MAX_TEXT_FILE);
}

std::optional<std::string_view> Document::prefix(std::uint64_t limit) {
  if (memory_ && !pieces_from_memory_) return memory_->substr(0, limit);
  if (unreadable_) return std::nullopt;
  if (read_.size() < limit && !read_to_end_) {
    std::optional<std::string> bytes = memory_
                                           ? std::optional<std::string>(memory_->substr(0, limit))
                                           : platform::read_file(path_, limit);
    if (!bytes) {
      unreadable_ = true;
      return std::nullopt;
    }
    bytes_read_ += bytes->size();
    read_to_end_ = bytes->size() < limit;
    read_ = std::move(*bytes);
  }
  return std::string_view(read_).substr(0, limit);
}

std::optional<std::string_view> Document::bytes_at(std::uint64_t offset, std::uint64_t length) {
  if (offset >= size_) return unreadable_ ? std::nullopt : std::optional<std::string_view>("");
  length = std::min(length, size_ - offset);
  if (in_pieces()) return piece_at(offset, length);
  // Read whole once: the size is read at most, so the prefix never grows again and every view
  // handed out stays valid.
  const std::optional<std::string_view> whole = prefix(size_);
  if (!whole) return std::nullopt;
  return whole->substr(static_cast<std::size_t>(std::min<std::uint64_t>(offset, whole->size())),
                       static_cast<std::size_t>(length));
}

std::optional<std::string_view> Document::piece_at(std::uint64_t offset, std::uint64_t length) {
  if (unreadable_) return std::nullopt;
  // The piece starting at or before `offset` that reaches furthest covers it if any does; the
  // pieces are few (the budget bounds them), and the one just before is the usual hit.
  auto after = pieces_.upper_bound(offset);
  while (after != pieces_.begin()) {
    --after;
    const std::uint64_t end = after->first + after->second.size();
    if (end >= offset + length) {
      return std::string_view(after->second)
          .substr(static_cast<std::size_t>(offset - after->first),
                  static_cast<std::size_t>(length));
    }
    if (offset - after->first >= READ_BUDGET) break;  // no piece is longer than the budget
  }
  const std::uint64_t begin = offset / BLOCK * BLOCK;
  const std::uint64_t end = std::min(size_, (offset + length + BLOCK - 1) / BLOCK * BLOCK);
  if (!take(budget_.read, end - begin)) return std::nullopt;
  if (memory_) {
    const std::string_view piece = memory_->substr(begin, end - begin);
    bytes_read_ += piece.size();
    const std::string& kept = pieces_.emplace(begin, piece)->second;
    return std::string_view(kept).substr(static_cast<std::size_t>(offset - begin),
                                         static_cast<std::size_t>(length));
  }
  if (!file_) {
    file_ = std::make_unique<platform::InputFile>();
    if (!file_->open(path_)) {
      unreadable_ = true;
      return std::nullopt;
    }
  }
  std::string piece(static_cast<std::size_t>(end - begin), '\0');
  std::size_t got = 0;
  if (!file_->seek(begin)) {
    unreadable_ = true;
    return std::nullopt;
  }
  while (got < piece.size()) {
    const std::optional<std::size_t> n = file_->read(piece.data() + got, piece.size() - got);
    if (!n) {
      unreadable_ = true;
      return std::nullopt;
    }
    if (*n == 0) break;  // the file shrank since it was examined
    got += *n;
  }
  piece.resize(got);
  bytes_read_ += end - begin;
  // A shorter piece at the same offset stays: views of it may be in use.
  const std::string& kept = pieces_.emplace(begin, std::move(piece))->second;
  if (offset - begin >= kept.size()) return std::string_view();
  return std::string_view(kept).substr(static_cast<std::size_t>(offset - begin),
                                       static_cast<std::size_t>(length));
}

}  // namespace extract
