
/*
 * Provides hashing, AES-CBC and random bytes through OpenSSL. The hash functions differ only in
 * the algorithm, digest size and failure text they hand to one template, and both AES directions
 * share one routine. No state is kept between calls: each AES call makes its own cipher context
 * and frees it on every way out.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "platform/crypto.h"

namespace platform {

namespace {

// N must equal the algorithm's digest size: EVP_Digest is not told how large the buffer is, so a
// smaller N would be overrun before the length comparison could notice.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* algorithm, std::string_view bytes,
                                   const char* failure) {
  std::array<std::uint8_t, N> out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, algorithm, nullptr) != 1 ||
      length != out.size()) {
    throw std::runtime_error(failure);
  }
  return out;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void check_aes_sizes(std::string_view key, std::string_view iv, std::string_view data) {
  // A 24-byte key is refused here although AES itself allows it. Empty data passes, since 0 % 16
  // is 0.
  if ((key.size() != 16 && key.size() != 32) || iv.size() != 16 || data.size() % 16 != 0) {
    throw std::invalid_argument("AES 需要 16 或 32 字节的密钥、16 字节的初始向量和整块的数据");
  }
}

enum class Direction { decrypt, encrypt };

std::string aes_cbc(std::string_view key, std::string_view iv, std::string_view data,
                    Direction direction) {
  const bool encrypt = direction == Direction::encrypt;
  check_aes_sizes(key, iv, data);
  // Comes after the size check, so a wrong key or IV throws even when there is nothing to process.
  if (data.empty()) return {};
  // The check above leaves only 16 and 32, so any key that is not 16 bytes is AES-256.
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* iv_bytes = reinterpret_cast<const unsigned char*>(iv.data());
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(data.size(), '\0');
  auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int tail = 0;
  // The steps run in order and stop at the first failure, beginning with a null context. Padding
  // must be off before the update: with it on, encrypting 32 bytes would produce 48 and run past
  // the 32-byte output.
  const bool ok =
      context != nullptr &&
      EVP_CipherInit_ex(context.get(), cipher, nullptr, key_bytes, iv_bytes, encrypt ? 1 : 0) ==
          1 &&
      EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
      EVP_CipherUpdate(context.get(), out_bytes, &written,
                       reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size())) == 1 &&
      EVP_CipherFinal_ex(context.get(), out_bytes + written, &tail) == 1 &&
      static_cast<std::size_t>(written) + static_cast<std::size_t>(tail) == data.size();
  if (!ok) throw std::runtime_error(encrypt ? "AES 加密失败" : "AES 解密失败");
  return out;
}

}  // namespace

Md5Digest md5(std::string_view bytes) { return digest<16>(EVP_md5(), bytes, "MD5 计算失败"); }

Sha256Digest sha256(std::string_view bytes) {
  return digest<32>(EVP_sha256(), bytes, "SHA-256 计算失败");
}

Sha384Digest sha384(std::string_view bytes) {
  return digest<48>(EVP_sha384(), bytes, "SHA-384 计算失败");
}

Sha512Digest sha512(std::string_view bytes) {
  return digest<64>(EVP_sha512(), bytes, "SHA-512 计算失败");
}

std::string aes_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aes_cbc(key, iv, data, Direction::decrypt);
}

std::string aes_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aes_cbc(key, iv, data, Direction::encrypt);
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  // RAND_bytes reports success only as 1; 0 and -1 both mean failure.
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("无法取得随机数");
}

}  // namespace platform
