#include "extract/document.h"

#include "platform/platform.h"

namespace extract {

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

std::optional<std::string_view> Document::prefix(std::uint64_t limit) {
  if (memory_) return memory_->substr(0, limit);
  if (unreadable_) return std::nullopt;
  if (read_.size() < limit && !read_to_end_) {
    std::optional<std::string> bytes = platform::read_file(path_, limit);
    if (!bytes) {
      unreadable_ = true;
      return std::nullopt;
    }
    read_to_end_ = bytes->size() < limit;
    read_ = std::move(*bytes);
  }
  return std::string_view(read_).substr(0, limit);
}

}  // namespace extract
