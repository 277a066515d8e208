// A document as its readers see it: a size, and its bytes read from disk only as far as a reader
// asks. A format's reader and its fallback share what was read, so a fallback costs no second
// read.
//
// A document of at most MAX_TEXT_FILE bytes is read whole at the first request. A larger one is
// read in pieces where its readers ask, by readers that reach the text through the file's own
// index (a ZIP directory, a compound file's FAT, a PDF's cross-reference data), and never by
// more than READ_BUDGET bytes in all, so a scan's cost per file stays bounded whatever its size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class InputFile;
}

namespace extract {

// Bytes read from disk for one document larger than MAX_TEXT_FILE.
inline constexpr std::uint64_t READ_BUDGET = 8 * 1024 * 1024;

class Document {
 public:
  // A file on disk; nothing is read yet. A file that cannot be examined reads as nothing.
  static Document on_disk(const std::string& path);
  // Bytes the caller keeps alive while the document is in use; always held whole.
  static Document in_memory(std::string_view bytes);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The size that the file had when it was examined.
  std::uint64_t size() const { return size_; }

  // Whether the document is read in pieces (see above) rather than whole.
  bool in_pieces() const;

  // The first `limit` bytes, or all of them when the document is shorter. nullopt when the file
  // cannot be read. The view stays valid until the next call that asks for more than was read.
  // Meant for documents held whole; a large one is read up to `limit` regardless of the budget.
  std::optional<std::string_view> prefix(std::uint64_t limit);

  // Up to `length` bytes from `offset`: fewer only at the end of the document. nullopt when the
  // file cannot be read or, for a document in pieces, when the read would pass READ_BUDGET. The
  // view stays valid while the document lives.
  std::optional<std::string_view> bytes_at(std::uint64_t offset, std::uint64_t length);

  // Bytes read from disk for this document so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

  // A read of the file failed: it is gone, another program holds it locked, or the disk gave an
  // error part-way. (A read refused by the budget is no failure: the file is as readable later.)
  bool unreadable() const { return unreadable_; }

 private:
  Document();
  std::optional<std::string_view> piece_at(std::uint64_t offset, std::uint64_t length);

  std::string path_;
  std::uint64_t size_ = 0;
  std::optional<std::string_view> memory_;
  std::string read_;          // the longest prefix read so far
  bool read_to_end_ = false;  // a read returned less than it asked for: the file holds no more
  bool unreadable_ = false;
  // A document in pieces: the open file and the pieces read, by offset.
  std::unique_ptr<platform::InputFile> file_;
  std::multimap<std::uint64_t, std::string> pieces_;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace extract
