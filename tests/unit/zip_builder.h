// Writes small ZIP packages in memory for the tests of the readers of packaged formats (OFD,
// EPUB): members stored uncompressed, in the order given, so a test states a package's parts as
// text and nothing else.
//
//   const std::string ofd = zip_builder::stored({{"OFD.xml", entry}, {"Doc_0/P.xml", page}});
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zip_builder {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, content

inline void put_u16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

inline std::string stored(const Members& members) {
  std::string out, directory;
  for (const auto& [name, content] : members) {
    const auto* data = reinterpret_cast<const Bytef*>(content.data());
    const auto crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(content.size())));
    const auto size = static_cast<std::uint32_t>(content.size());
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Shared by the local header (from the version needed on) and the central record.
    std::string common;
    put_u16(common, 20);  // version needed
    put_u16(common, 0);   // flags
    put_u16(common, 0);   // stored
    put_u32(common, 0);   // time and date
    put_u32(common, crc);
    put_u32(common, size);
    put_u32(common, size);
    put_u16(common, static_cast<std::uint32_t>(name.size()));
    put_u16(common, 0);  // extra field length

    put_u32(out, 0x04034b50);
    out += common + name + content;

    put_u32(directory, 0x02014b50);
    put_u16(directory, 20);  // version made by
    directory += common;
    put_u16(directory, 0);  // comment length
    put_u16(directory, 0);  // disk
    put_u16(directory, 0);  // internal attributes
    put_u32(directory, 0);  // external attributes
    put_u32(directory, offset);
    directory += name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put_u32(out, 0x06054b50);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, static_cast<std::uint32_t>(members.size()));
  put_u16(out, static_cast<std::uint32_t>(members.size()));
  put_u32(out, static_cast<std::uint32_t>(directory.size()));
  put_u32(out, directory_offset);
  put_u16(out, 0);  // comment length
  return out;
}

}  // namespace zip_builder
