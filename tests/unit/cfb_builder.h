// Lays out small compound files in memory for the tests of the compound-file reader and of the
// readers built on it. The file is valid as built; the result says where every structure sits,
// so that a test can bend one field (a FAT entry, a directory link, a size) with put_u32 and
// show what the reader makes of it.
//
//   const cfb_builder::Built file = cfb_builder::build({{"WordDocument", fib_and_text},
//                                                       {"1Table", table}});
//   std::optional<extract::CompoundFile> cf = extract::open_compound(file.bytes);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace cfb_builder {

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;
constexpr std::uint32_t FAT_SECTOR = 0xFFFFFFFD;
constexpr std::uint32_t DIFAT_SECTOR = 0xFFFFFFFC;
constexpr std::uint32_t NO_STREAM = 0xFFFFFFFF;

// Header fields, from the start of the file.
constexpr std::size_t HEADER_BYTE_ORDER = 28;
constexpr std::size_t HEADER_SECTOR_SHIFT = 30;
constexpr std::size_t HEADER_MINI_SECTOR_SHIFT = 32;
constexpr std::size_t HEADER_FAT_SECTORS = 44;
constexpr std::size_t HEADER_FIRST_DIRECTORY = 48;
constexpr std::size_t HEADER_FIRST_MINI_FAT = 60;
constexpr std::size_t HEADER_FIRST_DIFAT = 68;
constexpr std::size_t HEADER_DIFAT = 76;  // the first 109 FAT sector numbers

// Directory entry fields, from the start of an entry.
constexpr std::size_t ENTRY_TYPE = 66;  // one byte: 1 storage, 2 stream, 5 root
constexpr std::size_t ENTRY_LEFT = 68;
constexpr std::size_t ENTRY_RIGHT = 72;
constexpr std::size_t ENTRY_CHILD = 76;
constexpr std::size_t ENTRY_START = 116;
constexpr std::size_t ENTRY_SIZE = 120;  // 64 bits

struct Stream {
  std::string path;  // UTF-8; "ObjectPool/_1/Ole" puts "Ole" in storages made on the way
  std::string bytes;
};

struct Options {
  unsigned sector_shift = 9;  // 9: 512-byte sectors (version 3), 12: 4096-byte (version 4)
  // Unused FAT sectors on top of those the file needs. Past 109 FAT sectors in all, their
  // numbers spill from the header into chained DIFAT sectors, while the file stays small.
  std::uint32_t extra_fat_sectors = 0;
  // Every chain (sectors and mini sectors) runs backwards through its block, so only a reader
  // that really follows the tables finds the bytes in order.
  bool reverse_chains = false;
  // The FAT, DIFAT, directory and mini FAT come before the stream data instead of after it, so
  // that cutting the end off the file takes data and leaves the tables whole.
  bool tables_first = false;
};

struct Placed {
  std::uint32_t entry = 0;           // index of its directory entry
  bool mini = false;                 // below 4096 bytes, so in the mini stream
  std::vector<std::uint32_t> chain;  // its sectors (mini sectors when `mini`), in stream order
};

struct Built {
  std::string bytes;
  std::uint32_t sector_size = 512;
  std::vector<Placed> streams;               // in the order given to build()
  std::vector<std::uint32_t> fat_sectors;    // in FAT order
  std::vector<std::uint32_t> difat_sectors;  // in chain order
  std::vector<std::uint32_t> directory_sectors;
  std::vector<std::uint32_t> mini_fat_sectors;
  std::vector<std::uint32_t> mini_stream_sectors;
  std::uint32_t sector_total = 0;  // sectors after the header

  std::size_t sector_offset(std::uint32_t id) const { return (std::size_t{id} + 1) * sector_size; }
  std::size_t fat_entry_offset(std::uint32_t id) const {
    return sector_offset(fat_sectors[id / (sector_size / 4)]) + 4 * (id % (sector_size / 4));
  }
  std::size_t mini_fat_entry_offset(std::uint32_t id) const {
    return sector_offset(mini_fat_sectors[id / (sector_size / 4)]) + 4 * (id % (sector_size / 4));
  }
  std::size_t entry_offset(std::uint32_t index) const {
    return sector_offset(directory_sectors[index / (sector_size / 128)]) +
           128 * (index % (sector_size / 128));
  }
  // Where DIFAT sector k keeps the number of the next one.
  std::size_t difat_link_offset(std::size_t k) const {
    return sector_offset(difat_sectors[k]) + sector_size - 4;
  }
};

inline void put_u16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

inline void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  put_u16(bytes, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put_u16(bytes, at + 2, static_cast<std::uint16_t>(v >> 16));
}

inline void put_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
  put_u32(bytes, at, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put_u32(bytes, at + 4, static_cast<std::uint32_t>(v >> 32));
}

namespace detail {

struct Node {
  std::u16string name;
  std::uint8_t type = 0;
  std::vector<std::uint32_t> children;
  std::uint32_t left = NO_STREAM, right = NO_STREAM, child = NO_STREAM;
  std::uint32_t start = END_OF_CHAIN;
  std::uint64_t size = 0;
};

inline std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (char32_t c : unicode::to_u32(utf8)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// Siblings are ordered by length, then by upper-cased units, as the format orders them.
inline bool name_before(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]);
  }
  return false;
}

// A balanced binary tree over sorted siblings; the reader ignores the colours, all black here.
inline std::uint32_t link_tree(std::vector<Node>& nodes, const std::vector<std::uint32_t>& sorted,
                               std::size_t from, std::size_t to) {
  if (from >= to) return NO_STREAM;
  const std::size_t mid = from + (to - from) / 2;
  Node& node = nodes[sorted[mid]];
  node.left = link_tree(nodes, sorted, from, mid);
  node.right = link_tree(nodes, sorted, mid + 1, to);
  return sorted[mid];
}

inline std::vector<std::uint32_t> block(std::uint32_t first, std::size_t count, bool reverse) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < count; ++i) ids.push_back(first + static_cast<std::uint32_t>(i));
  if (reverse) std::reverse(ids.begin(), ids.end());
  return ids;
}

inline void link_chain(std::vector<std::uint32_t>& table, const std::vector<std::uint32_t>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    table[ids[i]] = i + 1 < ids.size() ? ids[i + 1] : END_OF_CHAIN;
  }
}

}  // namespace detail

inline Built build(const std::vector<Stream>& streams, const Options& options = {}) {
  using detail::Node;
  Built built;
  const std::uint32_t ss = built.sector_size = std::uint32_t{1} << options.sector_shift;
  const std::uint32_t per_sector = ss / 4;

  // The directory: root, then storages and streams in the order the paths name them.
  std::vector<Node> nodes(1);
  nodes[0].name = detail::utf16("Root Entry");
  nodes[0].type = 5;
  std::map<std::string, std::uint32_t> storages{{"", 0}};
  for (const Stream& stream : streams) {
    std::uint32_t parent = 0;
    std::size_t from = 0;
    for (std::size_t slash; (slash = stream.path.find('/', from)) != std::string::npos;
         from = slash + 1) {
      auto [it, added] = storages.try_emplace(stream.path.substr(0, slash),
                                              static_cast<std::uint32_t>(nodes.size()));
      if (added) {
        Node storage;
        storage.name = detail::utf16(stream.path.substr(from, slash - from));
        storage.type = 1;
        nodes.push_back(storage);
        nodes[parent].children.push_back(it->second);
      }
      parent = it->second;
    }
    Node node;
    node.name = detail::utf16(stream.path.substr(from));
    node.type = 2;
    node.size = stream.bytes.size();
    built.streams.push_back(
        {static_cast<std::uint32_t>(nodes.size()), stream.bytes.size() < 4096, {}});
    nodes[parent].children.push_back(static_cast<std::uint32_t>(nodes.size()));
    nodes.push_back(node);
  }
  for (Node& node : nodes) {
    std::vector<std::uint32_t> sorted = node.children;
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      return detail::name_before(nodes[a].name, nodes[b].name);
    });
    node.child = detail::link_tree(nodes, sorted, 0, sorted.size());
  }

  // Mini sectors, numbered in stream order.
  std::uint32_t mini_total = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!built.streams[i].mini) continue;
    const std::size_t count = (streams[i].bytes.size() + 63) / 64;
    built.streams[i].chain = detail::block(mini_total, count, options.reverse_chains);
    mini_total += static_cast<std::uint32_t>(count);
  }
  const std::uint32_t mini_stream_count = (mini_total * 64 + ss - 1) / ss;
  const std::uint32_t mini_fat_count = (mini_total * 4 + ss - 1) / ss;
  const std::uint32_t directory_count =
      static_cast<std::uint32_t>((nodes.size() * 128 + ss - 1) / ss);
  std::uint32_t table_and_data_count = mini_stream_count + mini_fat_count + directory_count;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!built.streams[i].mini) table_and_data_count += (streams[i].bytes.size() + ss - 1) / ss;
  }
  // The FAT covers itself and the DIFAT sectors that list it, so grow both until they fit.
  std::uint32_t fat_count = 0, difat_count = 0;
  for (;;) {
    const std::uint32_t total = table_and_data_count + fat_count + difat_count;
    const std::uint32_t fat_needed =
        (total + per_sector - 1) / per_sector + options.extra_fat_sectors;
    const std::uint32_t difat_needed =
        fat_needed > 109 ? (fat_needed - 109 + per_sector - 2) / (per_sector - 1) : 0;
    if (fat_needed == fat_count && difat_needed == difat_count) break;
    fat_count = fat_needed;
    difat_count = difat_needed;
  }
  built.sector_total = table_and_data_count + fat_count + difat_count;

  // Sector numbers, handed out in layout order.
  std::uint32_t next = 0;
  auto take = [&](std::size_t count) {
    std::vector<std::uint32_t> ids = detail::block(next, count, options.reverse_chains);
    next += static_cast<std::uint32_t>(count);
    return ids;
  };
  auto place_tables = [&] {
    built.fat_sectors = detail::block(next, fat_count, false);
    next += fat_count;
    built.difat_sectors = detail::block(next, difat_count, false);
    next += difat_count;
    built.directory_sectors = take(directory_count);
    built.mini_fat_sectors = take(mini_fat_count);
  };
  if (options.tables_first) place_tables();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!built.streams[i].mini)
      built.streams[i].chain = take((streams[i].bytes.size() + ss - 1) / ss);
  }
  built.mini_stream_sectors = take(mini_stream_count);
  if (!options.tables_first) place_tables();

  std::string& out = built.bytes;
  out.assign(std::size_t{ss} * (built.sector_total + 1), '\0');
  std::vector<std::uint32_t> fat(std::size_t{fat_count} * per_sector, FREE_SECTOR);
  std::vector<std::uint32_t> mini_fat(std::size_t{mini_fat_count} * per_sector, FREE_SECTOR);
  for (std::uint32_t id : built.fat_sectors) fat[id] = FAT_SECTOR;
  for (std::uint32_t id : built.difat_sectors) fat[id] = DIFAT_SECTOR;
  detail::link_chain(fat, built.directory_sectors);
  detail::link_chain(fat, built.mini_fat_sectors);
  detail::link_chain(fat, built.mini_stream_sectors);

  std::string mini_stream(std::size_t{mini_stream_count} * ss, '\0');
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Placed& placed = built.streams[i];
    const std::string& data = streams[i].bytes;
    Node& node = nodes[placed.entry];
    node.start = placed.chain.empty() ? END_OF_CHAIN : placed.chain.front();
    detail::link_chain(placed.mini ? mini_fat : fat, placed.chain);
    const std::size_t unit = placed.mini ? 64 : ss;
    for (std::size_t k = 0; k < placed.chain.size(); ++k) {
      const std::string piece = data.substr(k * unit, unit);
      if (placed.mini) {
        mini_stream.replace(std::size_t{placed.chain[k]} * 64, piece.size(), piece);
      } else {
        out.replace(built.sector_offset(placed.chain[k]), piece.size(), piece);
      }
    }
  }
  for (std::size_t k = 0; k < built.mini_stream_sectors.size(); ++k) {
    out.replace(built.sector_offset(built.mini_stream_sectors[k]), ss,
                mini_stream.substr(k * ss, ss));
  }
  nodes[0].start =
      built.mini_stream_sectors.empty() ? END_OF_CHAIN : built.mini_stream_sectors.front();
  nodes[0].size = std::uint64_t{mini_total} * 64;

  auto write_table = [&](const std::vector<std::uint32_t>& table,
                         const std::vector<std::uint32_t>& sectors) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      put_u32(out, built.sector_offset(sectors[i / per_sector]) + 4 * (i % per_sector), table[i]);
    }
  };
  write_table(fat, built.fat_sectors);
  write_table(mini_fat, built.mini_fat_sectors);

  // FAT sector numbers: 109 in the header, then per_sector - 1 in each DIFAT sector plus a link.
  for (std::size_t i = 0; i < 109; ++i) {
    put_u32(out, HEADER_DIFAT + 4 * i, i < fat_count ? built.fat_sectors[i] : FREE_SECTOR);
  }
  for (std::size_t k = 0; k < difat_count; ++k) {
    const std::size_t at = built.sector_offset(built.difat_sectors[k]);
    for (std::size_t i = 0; i + 1 < per_sector; ++i) {
      const std::size_t n = 109 + k * (per_sector - 1) + i;
      put_u32(out, at + 4 * i, n < fat_count ? built.fat_sectors[n] : FREE_SECTOR);
    }
    put_u32(out, built.difat_link_offset(k),
            k + 1 < difat_count ? built.difat_sectors[k + 1] : END_OF_CHAIN);
  }

  for (std::size_t index = 0; index < directory_count * (ss / 128); ++index) {
    const std::size_t at = built.entry_offset(static_cast<std::uint32_t>(index));
    if (index >= nodes.size()) {
      put_u32(out, at + ENTRY_LEFT, NO_STREAM);
      put_u32(out, at + ENTRY_RIGHT, NO_STREAM);
      put_u32(out, at + ENTRY_CHILD, NO_STREAM);
      continue;
    }
    const Node& node = nodes[index];
    for (std::size_t i = 0; i < node.name.size() && i < 31; ++i)
      put_u16(out, at + 2 * i, node.name[i]);
    put_u16(out, at + 64,
            static_cast<std::uint16_t>(2 * (std::min<std::size_t>(node.name.size(), 31) + 1)));
    out[at + ENTRY_TYPE] = static_cast<char>(node.type);
    out[at + ENTRY_TYPE + 1] = 1;  // black
    put_u32(out, at + ENTRY_LEFT, node.left);
    put_u32(out, at + ENTRY_RIGHT, node.right);
    put_u32(out, at + ENTRY_CHILD, node.child);
    put_u32(out, at + ENTRY_START, node.type == 1 ? 0 : node.start);
    put_u64(out, at + ENTRY_SIZE, node.type == 1 ? 0 : node.size);
  }

  out.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put_u16(out, 24, 0x3E);                               // minor version
  put_u16(out, 26, options.sector_shift == 9 ? 3 : 4);  // major version
  put_u16(out, HEADER_BYTE_ORDER, 0xFFFE);
  put_u16(out, HEADER_SECTOR_SHIFT, static_cast<std::uint16_t>(options.sector_shift));
  put_u16(out, HEADER_MINI_SECTOR_SHIFT, 6);
  put_u32(out, 40, options.sector_shift == 9 ? 0 : directory_count);  // directory sectors
  put_u32(out, HEADER_FAT_SECTORS, fat_count);
  put_u32(out, HEADER_FIRST_DIRECTORY, built.directory_sectors.front());
  put_u32(out, 56, 4096);  // mini stream cutoff
  put_u32(out, HEADER_FIRST_MINI_FAT,
          mini_fat_count ? built.mini_fat_sectors.front() : END_OF_CHAIN);
  put_u32(out, 64, mini_fat_count);  // mini FAT sectors
  put_u32(out, HEADER_FIRST_DIFAT, difat_count ? built.difat_sectors.front() : END_OF_CHAIN);
  put_u32(out, 72, difat_count);  // DIFAT sectors
  return built;
}

}  // namespace cfb_builder
