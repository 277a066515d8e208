#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace platform {

Md5Digest md5(std::string_view bytes) {
  // One provider for the whole run: opening it is far dearer than hashing a path.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  Md5Digest digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = provider != nullptr &&
            BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0));
  ok = ok && BCRYPT_SUCCESS(BCryptHashData(
                 hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), 0));
  ok = ok && BCRYPT_SUCCESS(
                 BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error("MD5 计算失败");
  return digest;
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  const NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("无法取得随机数");
}

}  // namespace platform
