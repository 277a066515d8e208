// Decryption of PDF files that open with the empty user password under the standard security
// handler: the "permission-restricted" files that many offices publish. They open without a
// password, yet every string and stream in them is encrypted.
//
// The caller reads the encryption dictionary and the file ID into plain values; this module
// derives the file key from them and decrypts the strings and streams of each object. The caller
// also knows what stays in the clear: the encryption dictionary's own strings, the ID,
// cross-reference streams, and the metadata stream when encrypt_metadata is false.
//
// Input is hostile: every string length is checked before it is used, and data of the wrong
// size decrypts to what its whole blocks hold, never past them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace extract::pdf {

enum class CryptMethod {
  identity,  // stored in the clear
  rc4,       // V2 crypt filters and every file below version 4
  aes_128,   // AESV2
  aes_256,   // AESV3
};

// The values of the encryption dictionary (/Encrypt in the trailer) and of the file ID.
struct EncryptionParams {
  std::string filter;            // /Filter; only "Standard" can be opened here
  int version = 0;               // /V
  int revision = 0;              // /R
  int length_bits = 0;           // /Length; 0 when absent
  std::string owner;             // /O
  std::string user;              // /U
  std::string owner_key;         // /OE, revisions 5 and 6
  std::string user_key;          // /UE, revisions 5 and 6
  std::string perms;             // /Perms, revisions 5 and 6
  std::int32_t permissions = 0;  // /P, as a signed 32-bit value even where it is written unsigned
  bool encrypt_metadata = true;  // /EncryptMetadata
  // The crypt filter methods of strings and streams, for version 4 and up: the /CFM (V2, AESV2,
  // AESV3 or None) of the filter that /StrF and /StmF name in /CF, or "Identity" when they name
  // that filter; empty when the dictionary has no /StrF or /StmF.
  std::string string_method;
  std::string stream_method;
  std::string file_id;  // the first string of /ID in the trailer
};

struct FileKey {
  std::string key;  // 5 to 16 bytes for RC4 and AES-128 files, 32 for AES-256
  CryptMethod strings = CryptMethod::identity;
  CryptMethod streams = CryptMethod::identity;
};

// The file key and methods when the empty user password opens the file. nullopt when it does not
// (the file has a real user password), when the params are unusable (a string too short for its
// revision, a key length the revision does not allow, an AES method with a key shorter than its
// own), or when they are not for this handler (another /Filter, a version outside 1 to 5, a
// revision outside 2 to 6, an unknown crypt filter method).
std::optional<FileKey> open_with_empty_password(const EncryptionParams& params);

// `data`, a string or the raw data of a stream of object `object`, generation `generation`, as
// it was before `method` encrypted it with the file key. AES data is a 16-byte IV and whole
// blocks; their padding is removed when it is well formed and kept when it is not. A stray part
// block at the end is dropped, and then no padding is removed, as the real end is lost. Data
// without a whole block after the IV, or a key too short for its AES method, gives nothing.
std::string decrypt(std::string_view file_key, CryptMethod method, std::uint32_t object,
                    std::uint16_t generation, std::string_view data);

}  // namespace extract::pdf
