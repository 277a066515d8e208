#include "extract/cfb.h"

#include <algorithm>
#include <unordered_set>

#include "base/little_endian.h"
#include "base/unicode.h"

namespace extract {
namespace {

using base::u16_at;
using base::u32_at;
using base::u64_at;

constexpr std::string_view SIGNATURE = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::size_t HEADER_SIZE = 512;
constexpr std::size_t HEADER_DIFAT_OFFSET = 76;
constexpr std::size_t HEADER_DIFAT_ENTRIES = 109;
constexpr std::size_t DIR_ENTRY_SIZE = 128;
constexpr std::uint32_t MINI_SECTOR_SIZE = 64;
// Streams below this size live in the mini stream. The header repeats the value, but the format
// fixes it: believing another value would look up a stream's chain in the wrong table.
constexpr std::uint64_t MINI_STREAM_CUTOFF = 4096;

// Sector numbers from here up are markers (end of chain, free, FAT or DIFAT sector). Every
// walk rejects a number that is not below the count of sectors really present, which takes in
// all of them.
constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;

constexpr std::uint8_t TYPE_STORAGE = 1;
constexpr std::uint8_t TYPE_STREAM = 2;
constexpr std::uint8_t TYPE_ROOT = 5;

// Sectors that start inside the file (the header takes the place of one); the last one may be
// cut short.
std::uint32_t sector_count(std::uint64_t file_size, std::uint32_t sector_size) {
  const std::uint64_t count = file_size == 0 ? 0 : (file_size - 1) / sector_size;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MAX_REGULAR_SECTOR));
}

// The bytes of sector `id` that are present: the whole sector, or less at the end of a cut file;
// none when it cannot be read within the document's budget.
std::string_view sector_at(const CompoundFile& file, std::uint32_t id) {
  const std::uint64_t offset = (std::uint64_t{id} + 1) * file.sector_size;
  return file.document->bytes_at(offset, file.sector_size).value_or(std::string_view());
}

std::uint32_t mini_sector_count(const CompoundFile& file) {
  const std::uint64_t count = (file.mini_stream_size + MINI_SECTOR_SIZE - 1) / MINI_SECTOR_SIZE;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MAX_REGULAR_SECTOR));
}

// Mini sector `id`: 64 bytes at id * 64 in the mini stream, which never straddle two sectors
// because sectors are multiples of 64 bytes.
std::string_view mini_sector_at(const CompoundFile& file, std::uint32_t id) {
  const std::uint64_t offset = std::uint64_t{id} * MINI_SECTOR_SIZE;
  if (offset >= file.mini_stream_size) return {};
  const std::string_view sector = sector_at(
      file, file.mini_stream_sectors[static_cast<std::size_t>(offset / file.sector_size)]);
  const std::size_t within = static_cast<std::size_t>(offset % file.sector_size);
  if (within >= sector.size()) return {};
  const std::uint64_t left = file.mini_stream_size - offset;
  return sector.substr(within,
                       static_cast<std::size_t>(std::min<std::uint64_t>(left, MINI_SECTOR_SIZE)));
}

struct Chain {
  std::vector<std::uint32_t> sectors;
  bool intact = false;  // all `wanted` sectors were found
};

// Up to `wanted` sectors of the chain from `start`, where next[id] follows id. The walk stops,
// not intact, at a number not below `units` (past the file or the mini stream, or a marker such
// as the end of the chain) and at a sector seen before (a loop). So it takes at most `units`
// steps, whatever the table says.
Chain follow(const std::vector<std::uint32_t>& next, std::uint32_t start, std::uint32_t units,
             std::uint64_t wanted) {
  Chain chain;
  // A number the table holds no entry for ends the chain right after it, so only the numbers it
  // holds can come round again: the marks need no more room than the table has.
  std::vector<bool> seen(std::min<std::size_t>(units, next.size()));
  for (std::uint32_t id = start; chain.sectors.size() < wanted;) {
    if (id >= units) return chain;
    if (id < seen.size()) {
      if (seen[id]) return chain;
      seen[id] = true;
    }
    chain.sectors.push_back(id);
    id = id < next.size() ? next[id] : FREE_SECTOR;
  }
  chain.intact = true;
  return chain;
}

// The FAT's sector numbers in order: the header holds the first 109, a chain of DIFAT sectors
// the rest, each ending with the number of the next. nullopt when that chain breaks: where the
// rest of the FAT lies is then unknown.
std::optional<std::vector<std::uint32_t>> fat_sector_numbers(const CompoundFile& file,
                                                             std::string_view header,
                                                             std::uint32_t fat_sectors,
                                                             std::uint32_t first_difat) {
  std::vector<std::uint32_t> numbers;
  for (std::size_t i = 0; i < HEADER_DIFAT_ENTRIES && numbers.size() < fat_sectors; ++i) {
    numbers.push_back(u32_at(header, HEADER_DIFAT_OFFSET + 4 * i));
  }
  const std::uint32_t units = sector_count(file.size, file.sector_size);
  const std::size_t per_sector = file.sector_size / 4 - 1;
  std::unordered_set<std::uint32_t> seen;  // the chain is short: fat_sectors / per_sector
  std::uint32_t id = first_difat;
  while (numbers.size() < fat_sectors) {
    if (id >= units || !seen.insert(id).second) return std::nullopt;
    const std::string_view sector = sector_at(file, id);
    if (sector.size() < file.sector_size) return std::nullopt;
    for (std::size_t i = 0; i < per_sector && numbers.size() < fat_sectors; ++i) {
      numbers.push_back(u32_at(sector, 4 * i));
    }
    id = u32_at(sector, 4 * per_sector);
  }
  return numbers;
}

// The 32-bit entries of these sectors, in order, as far as they are of use and affordable: at
// most `units` of them (a chain ends at a number past the sectors or mini sectors there are,
// whatever the table says of it), each sector's part read before room is made for it and paid
// from the document's budget of allocations. So the table's size follows what the file holds,
// never the count its header claims, and a sector the budget refuses ends it. A sector missing
// from a cut file leaves its part free: only the chains through the lost sectors break.
std::vector<std::uint32_t> table_from(const CompoundFile& file,
                                      const std::vector<std::uint32_t>& sectors,
                                      std::uint32_t units) {
  const std::size_t per_sector = file.sector_size / 4;
  std::uint64_t& allocated = file.document->budget().allocated;
  std::vector<std::uint32_t> table;
  for (std::size_t i = 0; i < sectors.size() && table.size() < units; ++i) {
    const std::uint64_t offset = (std::uint64_t{sectors[i]} + 1) * file.sector_size;
    const std::optional<std::string_view> sector =
        file.document->bytes_at(offset, file.sector_size);
    if (!sector) break;
    const std::size_t entries = std::min<std::size_t>(per_sector, units - table.size());
    if (!take(allocated, entries * sizeof(std::uint32_t))) break;
    const std::size_t first = table.size();
    table.resize(first + entries, FREE_SECTOR);
    for (std::size_t k = 0; k < entries && 4 * k + 4 <= sector->size(); ++k) {
      table[first + k] = u32_at(*sector, 4 * k);
    }
  }
  return table;
}

struct DirEntry {
  std::string name;
  std::uint8_t type = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t child = 0;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

// The name field holds up to 32 UTF-16 units ending with a NUL; the stored length (in bytes,
// NUL included) is believed only when it lies in that range.
std::string entry_name(std::string_view entry) {
  const std::uint16_t length = u16_at(entry, 64);
  const std::size_t units = length >= 2 && length <= 64 ? length / 2 - 1 : 32;
  std::string name;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = u16_at(entry, 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const char32_t low = u16_at(entry, 2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    unicode::append_utf8(name, c);  // a lone surrogate comes out as U+FFFD
  }
  return name;
}

std::vector<DirEntry> read_directory(const CompoundFile& file, std::uint32_t first_sector) {
  const std::uint32_t units = sector_count(file.size, file.sector_size);
  // The chain as far as it is intact: a directory cut off or broken part-way keeps the entries
  // before the break.
  const Chain chain = follow(file.fat, first_sector, units, units);
  std::vector<DirEntry> entries;
  for (std::uint32_t id : chain.sectors) {
    const std::string_view sector = sector_at(file, id);
    for (std::size_t pos = 0; pos + DIR_ENTRY_SIZE <= sector.size(); pos += DIR_ENTRY_SIZE) {
      const std::string_view raw = sector.substr(pos, DIR_ENTRY_SIZE);
      DirEntry entry;
      entry.type = static_cast<std::uint8_t>(raw[66]);
      entry.left = u32_at(raw, 68);
      entry.right = u32_at(raw, 72);
      entry.child = u32_at(raw, 76);
      entry.start = u32_at(raw, 116);
      entry.size = u64_at(raw, 120);
      // Older writers of 512-byte-sector files leave junk in the upper half of the size.
      if (file.sector_size == 512) entry.size &= 0xFFFFFFFF;
      if (entry.type == TYPE_STREAM) entry.name = entry_name(raw);
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

// Streams breadth-first from the root: each storage's children form a binary tree through the
// left and right links, and a storage's `child` is the root of its own tree. Every entry is
// taken at most once, so bad links cannot loop; streams no link reaches come last.
std::vector<CompoundEntry> streams_in_search_order(std::vector<DirEntry>& entries) {
  std::vector<CompoundEntry> streams;
  std::vector<bool> reached(entries.size());
  reached[0] = true;
  std::vector<std::uint32_t> storages{0};
  std::vector<std::uint32_t> pending;
  for (std::size_t next = 0; next < storages.size(); ++next) {
    pending.assign(1, entries[storages[next]].child);
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      if (id >= entries.size() || reached[id]) continue;
      reached[id] = true;
      DirEntry& entry = entries[id];
      pending.push_back(entry.right);
      pending.push_back(entry.left);
      if (entry.type == TYPE_STREAM) {
        streams.push_back({std::move(entry.name), entry.start, entry.size});
      } else if (entry.type == TYPE_STORAGE) {
        storages.push_back(id);
      }
    }
  }
  for (std::size_t id = 0; id < entries.size(); ++id) {
    DirEntry& entry = entries[id];
    if (!reached[id] && entry.type == TYPE_STREAM) {
      streams.push_back({std::move(entry.name), entry.start, entry.size});
    }
  }
  return streams;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

const CompoundEntry* find_stream(const CompoundFile& file, std::string_view name) {
  for (const CompoundEntry& entry : file.streams) {
    if (same_name(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<CompoundFile> open_compound(Document& document) {
  const std::optional<std::string_view> header = document.bytes_at(0, HEADER_SIZE);
  if (!header || header->size() < HEADER_SIZE || header->substr(0, SIGNATURE.size()) != SIGNATURE) {
    return std::nullopt;
  }
  const std::string_view head = *header;
  const std::uint16_t byte_order = u16_at(head, 28);
  const std::uint16_t sector_shift = u16_at(head, 30);
  const std::uint16_t mini_sector_shift = u16_at(head, 32);
  if (byte_order != 0xFFFE || (sector_shift != 9 && sector_shift != 12) || mini_sector_shift != 6) {
    return std::nullopt;
  }
  CompoundFile file;
  file.document = &document;
  file.size = document.size();
  file.sector_size = std::uint32_t{1} << sector_shift;
  const std::uint32_t units = sector_count(file.size, file.sector_size);

  // The FAT's own sectors are sectors of the file, so a larger count is a lie; this also bounds
  // the table to the size of the file.
  const std::uint32_t fat_sectors = u32_at(head, 44);
  if (fat_sectors == 0 || fat_sectors > units) return std::nullopt;
  // The list of FAT sectors grows only as DIFAT sectors are read, so its reads bound it.
  const std::optional<std::vector<std::uint32_t>> fat_numbers =
      fat_sector_numbers(file, head, fat_sectors, /*first_difat=*/u32_at(head, 68));
  if (!fat_numbers) return std::nullopt;
  file.fat = table_from(file, *fat_numbers, units);

  std::vector<DirEntry> entries = read_directory(file, /*first_sector=*/u32_at(head, 48));
  if (entries.empty() || entries[0].type != TYPE_ROOT) return std::nullopt;

  // The mini stream and its table are kept as far as they are intact, so that a cut or damaged
  // file still gives its larger streams, and the small ones whose mini sectors survive.
  const DirEntry& root = entries[0];
  const std::uint64_t mini_stream_sectors =
      root.size / file.sector_size + (root.size % file.sector_size != 0);
  file.mini_stream_sectors = follow(file.fat, root.start, units, mini_stream_sectors).sectors;
  file.mini_stream_size = std::min<std::uint64_t>(
      root.size, std::uint64_t{file.sector_size} * file.mini_stream_sectors.size());
  file.mini_fat = table_from(
      file, follow(file.fat, /*start=*/u32_at(head, 60), units, /*wanted=*/units).sectors,
      mini_sector_count(file));

  file.streams = streams_in_search_order(entries);
  return file;
}

bool has_stream(const CompoundFile& file, std::string_view name) {
  return find_stream(file, name) != nullptr;
}

std::optional<std::string> read_stream(const CompoundFile& file, std::string_view name,
                                       std::size_t limit) {
  const CompoundEntry* entry = find_stream(file, name);
  if (entry == nullptr || entry->size > file.size) return std::nullopt;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(entry->size, limit));
  const bool mini = entry->size < MINI_STREAM_CUTOFF;
  const std::uint32_t unit = mini ? MINI_SECTOR_SIZE : file.sector_size;
  const Chain chain =
      follow(mini ? file.mini_fat : file.fat, entry->start,
             mini ? mini_sector_count(file) : sector_count(file.size, file.sector_size),
             /*wanted=*/(wanted + unit - 1) / unit);
  if (!chain.intact) return std::nullopt;
  std::string out;
  out.reserve(wanted);
  for (std::uint32_t id : chain.sectors) {
    const std::size_t take = std::min<std::size_t>(unit, wanted - out.size());
    const std::string_view piece = mini ? mini_sector_at(file, id) : sector_at(file, id);
    if (piece.size() < take) return std::nullopt;
    out.append(piece.substr(0, take));
  }
  return out;
}

}  // namespace extract
