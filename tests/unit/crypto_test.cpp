
/*
 * Checks the platform's hashes, AES-CBC and random bytes through their public functions. Digests,
 * keys and blocks are written as hex in the tables: unhex turns keys and blocks into raw bytes
 * before a call, and hex turns results back into text, so a failed comparison prints readably. The
 * hash and cipher tests compare with fixed published values, while the random test can only ask
 * that two draws differ.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/crypto.h"

namespace {

// The high four bits come first, so 0xd4 gives "d4". Letters are lowercase, and since results are
// compared as text, expected digests in the tables must be lowercase too.
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The cast lets the same bytes be read as unsigned. The length comes from the view, so zero bytes
// inside a digest or ciphertext are kept.
std::string hex(std::string_view bytes) {
  return hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Takes two digits at a time, so "2b7e" gives the bytes 0x2b and 0x7e. The condition i + 1 < size
// drops a last odd digit without an error and also copes with empty input. A pair that does not
// start with a hex digit makes std::stoi throw.
std::string unhex(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Md5, KnownDigests) {
  // The 1000 letters fill 15 blocks of 64 bytes and leave 40 over, so state has to carry across
  // many blocks.
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(hex(platform::md5(input)), digest);
}

// The FIPS 180-2 examples, whose two-block messages make the padding spill into a second block,
// and the digests of the empty message.
TEST(Sha2, KnownDigests) {
  using Hash = std::function<std::string(std::string_view)>;
  // The lambdas give the three functions one type, so a single table can hold them, and each
  // already returns hex.
  const Hash sha256 = [](std::string_view s) { return hex(platform::sha256(s)); };
  const Hash sha384 = [](std::string_view s) { return hex(platform::sha384(s)); };
  const Hash sha512 = [](std::string_view s) { return hex(platform::sha512(s)); };
  // 56 characters: with the one padding byte and the 8-byte length that makes 65, one more than a
  // 64-byte block holds.
  const std::string two_blocks_256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // 112 characters, the same edge for SHA-384 and SHA-512: 112 + 1 + 16 is 129, one more than
  // their 128-byte block.
  const std::string two_blocks_512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
      "lmnopqrsmnopqrstnopqrstu";
  // For SHA-256 this is exactly 15625 blocks, so the padding takes a block of its own; for the
  // other two it leaves half a block, 64 bytes, over.
  const std::string million(1000000, 'a');
  struct Case {
    const char* label;
    Hash hash;
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"SHA-256 empty", sha256, "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256 abc", sha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256 two blocks", sha256, two_blocks_256,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-256 million", sha256, million,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"SHA-384 empty", sha384, "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
       "274edebfe76f65fbd51ad2f14898b95b"},
      {"SHA-384 abc", sha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-384 two blocks", sha384, two_blocks_512,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
       "fcc7c71a557e2db966c3e9fa91746039"},
      {"SHA-384 million", sha384, million,
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b"
       "07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {"SHA-512 empty", sha512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"SHA-512 abc", sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"SHA-512 two blocks", sha512, two_blocks_512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {"SHA-512 million", sha512, million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hash(c.input), c.digest) << c.label;
}

// The CBC examples of NIST SP 800-38A (F.2.1 to F.2.6): four blocks, so the chaining from one
// block to the next is checked, in both directions.
TEST(AesCbc, NistExamplesBothWays) {
  const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    const char* label;
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"AES-128", "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"AES-256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = unhex(c.key);
    EXPECT_EQ(hex(platform::aes_cbc_encrypt(key, iv, plain)), c.cipher);
    // Decryption starts from the published ciphertext rather than from the output above, so an
    // error shared by both directions cannot cancel itself out.
    EXPECT_EQ(hex(platform::aes_cbc_decrypt(key, iv, unhex(c.cipher))), hex(plain));
    // No padding: whole blocks in, the same number of whole blocks out, nothing for nothing.
    EXPECT_EQ(platform::aes_cbc_decrypt(key, iv, ""), "");
    EXPECT_EQ(platform::aes_cbc_encrypt(key, iv, ""), "");
  }
}

TEST(AesCbc, RejectsSizesItCannotUse) {
  struct Case {
    const char* label;
    std::size_t key, iv, data;
  };
  // Each row has one wrong size and two valid ones, so the exception can only come from the size
  // its label names. Most wrong sizes lie one byte from an accepted one, such as a 15-byte key or
  // 17 bytes of data.
  const Case cases[] = {
      {"AES-192 key", 24, 16, 16},  {"short key", 15, 16, 16},  {"long key", 33, 16, 16},
      {"short IV", 16, 15, 16},     {"long IV", 32, 17, 16},    {"part block", 16, 16, 15},
      {"block and a bit", 32, 16, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key(c.key, 'k'), iv(c.iv, 'i'), data(c.data, 'd');
    EXPECT_THROW(platform::aes_cbc_decrypt(key, iv, data), std::invalid_argument);
    EXPECT_THROW(platform::aes_cbc_encrypt(key, iv, data), std::invalid_argument);
  }
}

TEST(RandomBytes, TwoDrawsDiffer) {
  std::uint8_t a[16] = {}, b[16] = {};
  platform::random_bytes(a, sizeof a);
  platform::random_bytes(b, sizeof b);
  // Built from a pointer range, the strings hold all 16 bytes, zeros included. Both arrays start
  // zeroed, so a function that wrote nothing would fail here; two honest 128-bit draws are equal
  // with a negligible chance.
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

}  // namespace
