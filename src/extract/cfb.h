// A reader of Compound File Binary ("OLE2", "structured storage"), the container of the legacy
// Office and WPS formats: a small file system of sectors, a FAT of sector chains, and a
// directory of named streams. Only the sectors of the FAT, the directory and the streams asked
// for are read, so a file of any size costs little more than what is read of it.
//
// Files come from users' disks and are treated as hostile: every sector number, chain and size
// is checked against the bytes that are really there, every chain walk visits a sector at most
// once, and memory and work stay proportional to the file size whatever the file claims, within
// the document's budget (see document.h). A file cut off part-way still yields the streams whose
// sectors are all present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document.h"

namespace extract {

struct CompoundEntry {
  std::string name;         // UTF-8 from the stored UTF-16; a lone surrogate becomes U+FFFD
  std::uint32_t start = 0;  // first sector, or first mini sector when size is below 4096
  std::uint64_t size = 0;   // as the directory claims; checked against the file when read
};

struct CompoundFile {
  Document* document = nullptr;         // the caller keeps it alive
  std::uint64_t size = 0;               // of the document
  std::uint32_t sector_size = 512;      // 512 or 4096; sector n starts at (n + 1) * sector_size
  std::vector<std::uint32_t> fat;       // next sector of each sector
  std::vector<std::uint32_t> mini_fat;  // next mini sector of each 64-byte mini sector
  std::vector<std::uint32_t> mini_stream_sectors;  // the root entry's chain, as far as intact
  std::uint64_t mini_stream_size = 0;  // bytes of the mini stream those sectors really hold
  // Every stream of every storage, top-level streams first, then those of storages one level
  // down, and so on (an embedded document's "WordDocument" never hides the outer one); last,
  // streams that a damaged directory tree no longer reaches.
  std::vector<CompoundEntry> streams;
};

// nullopt when the document is not a compound file or its header, FAT or directory is unusable
// or cannot be read within the document's budget.
std::optional<CompoundFile> open_compound(Document& document);

// Whether a stream has this name (UTF-8; ASCII letters compared case-insensitively, as the
// format does). When several do, read_stream takes the first in CompoundFile::streams.
bool has_stream(const CompoundFile& file, std::string_view name);

// The first min(size, limit) bytes of that stream. nullopt when there is no such stream, its
// size is larger than the file, or its chain loops, leaves the file, ends early or cannot be read
// within the document's budget.
std::optional<std::string> read_stream(const CompoundFile& file, std::string_view name,
                                       std::size_t limit);

}  // namespace extract
