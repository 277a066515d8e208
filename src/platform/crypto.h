// Hashing and randomness from the system's own libraries.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::string_view bytes);

// Fills `out` with `size` bytes from the system's cryptographic random source; throws
// std::runtime_error when the source fails.
void random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace platform
