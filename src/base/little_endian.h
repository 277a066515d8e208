// Little-endian numbers at a byte position, for the readers of binary formats (ZIP, compound
// files, Word, PowerPoint). The caller checks that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

inline std::uint16_t u16_at(std::string_view bytes, std::size_t pos) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) |
                                    static_cast<unsigned char>(bytes[pos + 1]) << 8);
}

inline std::uint32_t u32_at(std::string_view bytes, std::size_t pos) {
  return static_cast<std::uint32_t>(u16_at(bytes, pos)) |
         static_cast<std::uint32_t>(u16_at(bytes, pos + 2)) << 16;
}

inline std::uint64_t u64_at(std::string_view bytes, std::size_t pos) {
  return static_cast<std::uint64_t>(u32_at(bytes, pos)) |
         static_cast<std::uint64_t>(u32_at(bytes, pos + 4)) << 32;
}

}  // namespace base
