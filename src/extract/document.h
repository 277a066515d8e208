// A document as its readers see it: a size, and its bytes read from disk only as far as a reader
// asks. A format's reader and its fallback share what was read, so a fallback costs no second
// read.
//
// A document of at most MAX_TEXT_FILE bytes is read whole at the first request. A larger one is
// read in pieces where its readers ask, by readers that reach the text through the file's own
// index (a ZIP directory, a compound file's FAT, a PDF's cross-reference data), and never by
// more than READ_BUDGET bytes in all, so a scan's cost per file stays bounded whatever its size.
//
// What the readers make of those bytes is bounded the same way, by one Budget per document that
// every stage of every reader takes from (see below).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "extract/snippet.h"

namespace platform {
class InputFile;
}

namespace extract {

// Bytes read from disk for one document larger than MAX_TEXT_FILE.
inline constexpr std::uint64_t READ_BUDGET = 8 * 1024 * 1024;

// What one document may cost beyond the bytes read, whatever it says of itself. Every stage of
// every reader takes from the same counters: a file cannot make each stage cheap on its own and
// the stages together dear, nor fill one counter with work that another stage pays for. Once a
// counter runs out the reader stops where it is and keeps the text it has.
struct Budget {
  // Bytes read from disk for a document in pieces (see above); at most READ_BUDGET.
  std::uint64_t read = READ_BUDGET;
  // Bytes that decompression and decoding put out (ZIP members, PDF streams, a form's content
  // each time it is drawn): a few times what a small file holds, so that one holding only
  // compressed text decodes whole.
  std::uint64_t decoded = 4 * MAX_TEXT_FILE;
  // Things parsed and kept, or looked up by an entry the file repeats at will: fonts and forms
  // loaded, package parts read and the entries that name them.
  std::uint64_t objects = 100000;
  // Operators of content streams carried out, over every page and form of the document.
  std::uint64_t operators = 2000000;
  // Bytes of the tables a reader builds from counts the file gives (a compound file's allocation
  // tables, a font's widths and maps): never more than this, whatever the counts claim.
  std::uint64_t allocated = 64 * 1024 * 1024;
};

// Takes `amount` from `left` when that much is left; false, taking nothing, when not.
inline bool take(std::uint64_t& left, std::uint64_t amount) {
  if (amount > left) return false;
  left -= amount;
  return true;
}

class Document {
 public:
  // A file on disk; nothing is read yet. A file that cannot be examined reads as nothing.
  static Document on_disk(const std::string& path);
  // Bytes the caller keeps alive while the document is in use; always held whole.
  static Document in_memory(std::string_view bytes);
  // Bytes the caller keeps alive, read as a large file on disk is, in pieces within the budget,
  // whatever their size: for trying the readers' large-file path without writing one.
  static Document pieces_in_memory(std::string_view bytes);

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
  // file cannot be read or, for a document in pieces, when the read would pass its budget. The
  // view stays valid while the document lives.
  std::optional<std::string_view> bytes_at(std::uint64_t offset, std::uint64_t length);

  // Bytes read from disk for this document so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

  // What is left of this document's budget; readers take from it as they go.
  Budget& budget() { return budget_; }

  // A read of the file failed: it is gone, another program holds it locked, or the disk gave an
  // error part-way. (A read refused by the budget is no failure: the file is as readable later.)
  bool unreadable() const { return unreadable_; }

 private:
  Document();
  std::optional<std::string_view> piece_at(std::uint64_t offset, std::uint64_t length);

  std::string path_;
  std::uint64_t size_ = 0;
  std::optional<std::string_view> memory_;
  bool pieces_from_memory_ = false;
  std::string read_;          // the longest prefix read so far
  bool read_to_end_ = false;  // a read returned less than it asked for: the file holds no more
  bool unreadable_ = false;
  // A document in pieces: the open file and the pieces read, by offset.
  std::unique_ptr<platform::InputFile> file_;
  std::multimap<std::uint64_t, std::string> pieces_;
  std::uint64_t bytes_read_ = 0;
  Budget budget_;
};

}  // namespace extract
