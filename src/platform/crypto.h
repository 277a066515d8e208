// Hashing, AES and randomness from the system's own libraries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha384Digest = std::array<std::uint8_t, 48>;
using Sha512Digest = std::array<std::uint8_t, 64>;

// Each throws std::runtime_error when the system's library fails.
Md5Digest md5(std::string_view bytes);
Sha256Digest sha256(std::string_view bytes);
Sha384Digest sha384(std::string_view bytes);
Sha512Digest sha512(std::string_view bytes);

// AES in CBC mode over whole 16-byte blocks, adding and removing no padding: readers of padded
// data check and strip the padding themselves, so that a damaged pad costs them the pad and not
// the whole text. `key` is 16 bytes (AES-128) or 32 (AES-256), `iv` 16, and `data` a multiple
// of 16 bytes; throws std::invalid_argument otherwise, std::runtime_error when the system's
// library fails.
std::string aes_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view data);
std::string aes_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data);

// Fills `out` with `size` bytes from the system's cryptographic random source; throws
// std::runtime_error when the source fails.
void random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace platform
