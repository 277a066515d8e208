// A small ZIP reader for the Office Open XML formats and other packages: the central directory
// of an archive, and a bounded prefix of one stored or deflated member. Only those bytes are
// read, so an archive of any size costs its directory and the members asked for.
//
// Archives come from users' disks and are treated as hostile: no size or offset in a header is
// believed before it is checked against the bytes that are really there, and a member is never
// inflated past the prefix its caller asked for, so a zip bomb costs no more than a small file.
// What this reader does not handle (ZIP64 records, encryption, methods other than stored and
// deflate) makes the archive or the member unreadable, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document.h"

namespace zip {

struct Member {
  std::string name;  // the stored bytes, normally UTF-8
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::int64_t local_offset = 0;  // of the local header in the archive bytes; may be out of range
  bool zip64 = false;             // a size or the offset lives in a ZIP64 field: not readable here
};

struct Archive {
  extract::Document* document = nullptr;  // the caller keeps it alive
  std::vector<Member> members;            // central-directory order, duplicates included
};

// Reads the central directory. nullopt when there is none, it is damaged, it is ZIP64, or it
// cannot be read within the document's budget.
std::optional<Archive> open_archive(extract::Document& document);

// The member with exactly this name; the last one when a name repeats, as most readers do.
const Member* find_member(const Archive& archive, std::string_view name);

// The first `limit` uncompressed bytes of the member, or all of it when shorter, and fewer when
// the document's budget of decoded bytes has fewer left; they are taken from it. nullopt when
// the member is unreadable: encrypted, ZIP64, an unknown method, a bad local header or offset,
// damaged or cut-off data, a CRC-32 mismatch when the whole member was read, or data that cannot
// be read (or decoded at all) within the document's budget.
std::optional<std::string> read_prefix(const Archive& archive, const Member& member,
                                       std::size_t limit);

}  // namespace zip
