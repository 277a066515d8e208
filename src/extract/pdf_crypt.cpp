#include "extract/pdf_crypt.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "platform/crypto.h"

namespace extract::pdf {

namespace {

constexpr std::size_t AES_BLOCK = 16;

// Every password is padded to 32 bytes with these; the empty password is all of them.
constexpr std::string_view PASSWORD_PADDING(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

template <std::size_t N>
std::string bytes_of(const std::array<std::uint8_t, N>& digest) {
  return std::string(digest.begin(), digest.end());
}

std::string md5(std::string_view bytes) { return bytes_of(platform::md5(bytes)); }

std::string little_endian(std::uint32_t value, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// RC4 is written here rather than taken from the system: OpenSSL 3 keeps it only in a legacy
// provider that a machine need not have, and Wine's BCrypt lacks it. It guards nothing here
// (anyone may open these files), so the plain textbook form is all it needs to be.
std::string rc4(std::string_view key, std::string_view data) {
  std::array<std::uint8_t, 256> state;
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < state.size(); ++i) {
    j = static_cast<std::uint8_t>(j + state[i] + static_cast<std::uint8_t>(key[i % key.size()]));
    std::swap(state[i], state[j]);
  }
  std::string out(data);
  std::uint8_t i = 0;
  j = 0;
  for (char& c : out) {
    ++i;
    j = static_cast<std::uint8_t>(j + state[i]);
    std::swap(state[i], state[j]);
    c = static_cast<char>(c ^ state[static_cast<std::uint8_t>(state[i] + state[j])]);
  }
  return out;
}

// Revisions 2 to 4: the key length in bytes. Revision 2 always uses 40 bits; later ones say so
// in /Length, whose absence means 40 bits for RC4 files and 128 for files with crypt filters.
std::optional<std::size_t> md5_key_length(const EncryptionParams& params) {
  if (params.revision == 2) return 5;
  const int bits = params.length_bits != 0 ? params.length_bits : params.revision == 3 ? 40 : 128;
  if (bits < 40 || bits > 128 || bits % 8 != 0) return std::nullopt;
  return static_cast<std::size_t>(bits / 8);
}

std::string md5_file_key(const EncryptionParams& params, std::size_t length) {
  std::string input(PASSWORD_PADDING);
  input += std::string_view(params.owner).substr(0, 32);
  input += little_endian(static_cast<std::uint32_t>(params.permissions), 4);
  input += params.file_id;
  if (params.revision >= 4 && !params.encrypt_metadata) input += "\xFF\xFF\xFF\xFF";
  std::string key = md5(input);
  // From revision 3 on the hash is iterated, to make guessing passwords slower.
  if (params.revision >= 3) {
    for (int round = 0; round < 50; ++round) key = md5(std::string_view(key).substr(0, length));
  }
  key.resize(length);
  return key;
}

// Whether the key opens /U, that is, whether it came from the user password.
bool md5_key_opens_user(const EncryptionParams& params, const std::string& key) {
  if (params.revision == 2) {
    return rc4(key, PASSWORD_PADDING) == std::string_view(params.user).substr(0, 32);
  }
  std::string hash = rc4(key, md5(std::string(PASSWORD_PADDING) + params.file_id));
  for (int round = 1; round <= 19; ++round) {
    std::string round_key = key;
    for (char& c : round_key) c = static_cast<char>(c ^ round);
    hash = rc4(round_key, hash);
  }
  // The other 16 bytes of /U are arbitrary.
  return hash == std::string_view(params.user).substr(0, 16);
}

std::optional<std::string> md5_file_key_for_empty_password(const EncryptionParams& params) {
  const std::optional<std::size_t> length = md5_key_length(params);
  if (!length || params.owner.size() < 32 || params.user.size() < 32) return std::nullopt;
  std::string key = md5_file_key(params, *length);
  if (!md5_key_opens_user(params, key)) return std::nullopt;
  return key;
}

// Revision 6 hashes the password and a salt again and again, each round through AES and one of
// three SHA-2 hashes chosen by the data, until a round count that the data also decides. For the
// empty user password only the salt and the running hash go in.
std::string revision_6_hash(std::string_view salt) {
  std::string hash = bytes_of(platform::sha256(salt));
  for (int round = 1;; ++round) {
    std::string repeated;
    repeated.reserve(64 * hash.size());
    for (int i = 0; i < 64; ++i) repeated += hash;
    const std::string_view key(hash);
    const std::string encrypted =
        platform::aes_cbc_encrypt(key.substr(0, 16), key.substr(16, 16), repeated);
    // The first 16 bytes as a big number modulo 3, which is the sum of the bytes modulo 3.
    int sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += static_cast<std::uint8_t>(encrypted[i]);
    switch (sum % 3) {
      case 0: hash = bytes_of(platform::sha256(encrypted)); break;
      case 1: hash = bytes_of(platform::sha384(encrypted)); break;
      default: hash = bytes_of(platform::sha512(encrypted)); break;
    }
    if (round >= 64 && static_cast<std::uint8_t>(encrypted.back()) <= round - 32) break;
  }
  hash.resize(32);
  return hash;
}

// Revisions 5 and 6: /U is a 32-byte hash, an 8-byte validation salt and an 8-byte key salt;
// /UE is the file key encrypted with the hash of the key salt.
std::optional<std::string> sha_file_key_for_empty_password(const EncryptionParams& params) {
  if (params.user.size() < 48 || params.user_key.size() < 32) return std::nullopt;
  const auto hash = [&](std::string_view salt) {
    return params.revision == 5 ? bytes_of(platform::sha256(salt)) : revision_6_hash(salt);
  };
  const std::string_view user(params.user);
  if (hash(user.substr(32, 8)) != user.substr(0, 32)) return std::nullopt;
  return platform::aes_cbc_decrypt(hash(user.substr(40, 8)), std::string(AES_BLOCK, '\0'),
                                   std::string_view(params.user_key).substr(0, 32));
}

std::optional<CryptMethod> method_named(std::string_view name) {
  // An absent /StrF or /StmF means the Identity filter. None asks the security handler to
  // decrypt on its own, which the standard handler does not do.
  if (name.empty() || name == "Identity" || name == "None") return CryptMethod::identity;
  if (name == "V2") return CryptMethod::rc4;
  if (name == "AESV2") return CryptMethod::aes_128;
  if (name == "AESV3") return CryptMethod::aes_256;
  return std::nullopt;
}

// What an AES method needs of the file key: AES-256 uses it as it is; AES-128 files have 128-bit
// keys, and the object key is cut to the file key's length plus 5, too short for AES below that.
bool key_suits(CryptMethod method, std::size_t key_size) {
  switch (method) {
    case CryptMethod::aes_128: return key_size >= 16;
    case CryptMethod::aes_256: return key_size == 32;
    default: return true;
  }
}

// The key of one object: the file key mixed with the object's number and generation, so that
// equal strings in different objects encrypt differently.
std::string object_key(std::string_view file_key, CryptMethod method, std::uint32_t object,
                       std::uint16_t generation) {
  std::string input(file_key);
  input += little_endian(object, 3);
  input += little_endian(generation, 2);
  if (method == CryptMethod::aes_128) input += "sAlT";
  std::string key = md5(input);
  key.resize(std::min<std::size_t>(file_key.size() + 5, 16));
  return key;
}

// PKCS#7: the last byte says how many bytes of padding there are, and each of them says so too.
// `plain` holds at least one block.
void remove_padding(std::string& plain) {
  const auto pad = static_cast<std::uint8_t>(plain.back());
  if (pad == 0 || pad > AES_BLOCK) return;
  const bool well_formed = std::all_of(plain.end() - pad, plain.end(), [pad](char c) {
    return static_cast<std::uint8_t>(c) == pad;
  });
  if (well_formed) plain.resize(plain.size() - pad);
}

std::string aes_decrypt(std::string_view key, std::string_view data) {
  if (data.size() < 2 * AES_BLOCK) return {};
  const std::size_t whole_blocks = (data.size() - AES_BLOCK) / AES_BLOCK * AES_BLOCK;
  std::string plain = platform::aes_cbc_decrypt(key, data.substr(0, AES_BLOCK),
                                                data.substr(AES_BLOCK, whole_blocks));
  if (AES_BLOCK + whole_blocks == data.size()) remove_padding(plain);
  return plain;
}

}  // namespace

std::optional<FileKey> open_with_empty_password(const EncryptionParams& params) {
  if (params.filter != "Standard") return std::nullopt;
  FileKey result;
  if (params.version >= 1 && params.version <= 3) {
    result.strings = result.streams = CryptMethod::rc4;
  } else if (params.version == 4 || params.version == 5) {
    const std::optional<CryptMethod> strings = method_named(params.string_method);
    const std::optional<CryptMethod> streams = method_named(params.stream_method);
    if (!strings || !streams) return std::nullopt;
    result.strings = *strings;
    result.streams = *streams;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> key;
  if (params.revision >= 2 && params.revision <= 4) {
    key = md5_file_key_for_empty_password(params);
  } else if (params.revision == 5 || params.revision == 6) {
    key = sha_file_key_for_empty_password(params);
  }
  if (!key || !key_suits(result.strings, key->size()) || !key_suits(result.streams, key->size())) {
    return std::nullopt;
  }
  result.key = std::move(*key);
  return result;
}

std::string decrypt(std::string_view file_key, CryptMethod method, std::uint32_t object,
                    std::uint16_t generation, std::string_view data) {
  if (!key_suits(method, file_key.size())) return {};
  switch (method) {
    case CryptMethod::identity: return std::string(data);
    case CryptMethod::rc4: return rc4(object_key(file_key, method, object, generation), data);
    case CryptMethod::aes_128:
      return aes_decrypt(object_key(file_key, method, object, generation), data);
    case CryptMethod::aes_256: return aes_decrypt(file_key, data);
  }
  return {};
}

}  // namespace extract::pdf
