
/*
 * Provides hashing, AES-CBC and random bytes through Windows CNG (BCrypt). Each algorithm's
 * provider sits in a function-local static, opened on first use, shared by later calls and left
 * open until the process ends; hash and key objects are made and destroyed within one call. A
 * provider that failed to open stays nullptr for the run, and the shared routines turn that into
 * their usual exception.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/crypto.h"

namespace platform {

namespace {

// Opened once per algorithm for the whole run: opening a provider is far dearer than hashing a
// path. nullptr when the system lacks the algorithm; every use then fails.
BCRYPT_ALG_HANDLE open_provider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) {
    return nullptr;
  }
  return handle;
}

// CNG declares its input buffers non-const, hence the cast. It is also used for the IV copy, which
// CNG really does write to.
PUCHAR input_bytes(std::string_view bytes) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
}

// Hashes in three steps: create, feed, finish. N must match the provider's algorithm, because
// BCryptFinishHash refuses an output size other than the digest length.
template <std::size_t N>
std::array<std::uint8_t, N> digest(BCRYPT_ALG_HANDLE provider, std::string_view bytes,
                                   const char* failure) {
  std::array<std::uint8_t, N> out{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Each later step runs only while ok holds, so a null provider or a failed creation never
  // reaches the hashing calls.
  bool ok = provider != nullptr &&
            BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0));
  ok = ok && BCRYPT_SUCCESS(
                 BCryptHashData(hash, input_bytes(bytes), static_cast<ULONG>(bytes.size()), 0));
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
  // Destroyed before the throw below, so a failed hash does not leak its object.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error(failure);
  return out;
}

void check_aes_sizes(std::string_view key, std::string_view iv, std::string_view data) {
  // Sizes are checked here so that a wrong length is reported as the caller's error and not as a
  // library failure; a 24-byte key is refused too.
  if ((key.size() != 16 && key.size() != 32) || iv.size() != 16 || data.size() % 16 != 0) {
    throw std::invalid_argument("AES 需要 16 或 32 字节的密钥、16 字节的初始向量和整块的数据");
  }
}

enum class Direction { decrypt, encrypt };

std::string aes_cbc(std::string_view key, std::string_view iv, std::string_view data,
                    Direction direction) {
  // The chaining mode is a property of the provider, set once before any key is made from it.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = open_provider(BCRYPT_AES_ALGORITHM);
    // A provider that cannot be set to CBC is closed and replaced by nullptr, so later calls fail
    // instead of running in another mode.
    if (handle != nullptr &&
        !BCRYPT_SUCCESS(BCryptSetProperty(
            handle, BCRYPT_CHAINING_MODE,
            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
            sizeof BCRYPT_CHAIN_MODE_CBC, 0))) {
      BCryptCloseAlgorithmProvider(handle, 0);
      handle = nullptr;
    }
    return handle;
  }();
  // Runs before the provider is tested: wrong sizes give invalid_argument, and empty data gives an
  // empty result, even where AES could not be opened.
  check_aes_sizes(key, iv, data);
  if (data.empty()) return {};
  std::string out(data.size(), '\0');
  // BCrypt writes the chaining state back into the IV buffer, so it gets a copy.
  std::string chain(iv);
  BCRYPT_KEY_HANDLE key_handle = nullptr;
  ULONG written = 0;
  // The key length alone selects AES-128 or AES-256; the provider is the same for both. The null
  // object buffer leaves the key object's memory to CNG.
  bool ok = provider != nullptr &&
            BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &key_handle, nullptr, 0,
                                                      input_bytes(key),
                                                      static_cast<ULONG>(key.size()), 0));
  if (ok) {
    // Both functions take the same parameters, so one call below serves either direction.
    const auto run = direction == Direction::encrypt ? BCryptEncrypt : BCryptDecrypt;
    // The final 0 leaves out BCRYPT_BLOCK_PADDING, so 32 bytes in give 32 bytes out; the call must
    // report exactly that many written.
    ok = BCRYPT_SUCCESS(run(key_handle, input_bytes(data), static_cast<ULONG>(data.size()),
                            nullptr, input_bytes(chain), static_cast<ULONG>(chain.size()),
                            reinterpret_cast<PUCHAR>(out.data()),
                            static_cast<ULONG>(out.size()), &written, 0)) &&
         written == out.size();
  }
  // Only the key is released, on success and failure alike; the provider is kept for the next
  // call.
  if (key_handle != nullptr) BCryptDestroyKey(key_handle);
  if (!ok) {
    throw std::runtime_error(direction == Direction::encrypt ? "AES 加密失败" : "AES 解密失败");
  }
  return out;
}

}  // namespace

// The static belongs here and not in digest, where algorithms with equal digest sizes would share
// one provider.
Md5Digest md5(std::string_view bytes) {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_MD5_ALGORITHM);
  return digest<16>(provider, bytes, "MD5 计算失败");
}

Sha256Digest sha256(std::string_view bytes) {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_SHA256_ALGORITHM);
  return digest<32>(provider, bytes, "SHA-256 计算失败");
}

Sha384Digest sha384(std::string_view bytes) {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_SHA384_ALGORITHM);
  return digest<48>(provider, bytes, "SHA-384 计算失败");
}

Sha512Digest sha512(std::string_view bytes) {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_SHA512_ALGORITHM);
  return digest<64>(provider, bytes, "SHA-512 计算失败");
}

std::string aes_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aes_cbc(key, iv, data, Direction::decrypt);
}

std::string aes_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aes_cbc(key, iv, data, Direction::encrypt);
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  // The preferred-generator flag requires a null algorithm handle, so no provider has to be opened
  // or kept for random bytes.
  const NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("无法取得随机数");
}

}  // namespace platform
