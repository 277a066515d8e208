// A document as its readers see it: a size and the bytes from its start, read from disk only as
// far as a reader asks. A format's reader and its fallback share what was read, so a fallback
// costs no second read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace extract {

class Document {
 public:
  // A file on disk; nothing is read yet. A file that cannot be examined reads as nothing.
  static Document on_disk(const std::string& path);
  // Bytes the caller keeps alive while the document is in use.
  static Document in_memory(std::string_view bytes);

  // The size that the file had when it was examined.
  std::uint64_t size() const { return size_; }

  // The first `limit` bytes, or all of them when the document is shorter. nullopt when the file
  // cannot be read. The view stays valid until the next call that asks for more than was read.
  std::optional<std::string_view> prefix(std::uint64_t limit);

 private:
  std::string path_;
  std::uint64_t size_ = 0;
  std::optional<std::string_view> memory_;
  std::string read_;          // the longest prefix read so far
  bool read_to_end_ = false;  // a read returned less than it asked for: the file holds no more
  bool unreadable_ = false;
};

}  // namespace extract
