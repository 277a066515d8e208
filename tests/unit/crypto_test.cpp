#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const platform::Md5Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST(Md5, KnownDigests) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(hex(platform::md5(input)), digest);
}

TEST(RandomBytes, TwoDrawsDiffer) {
  std::uint8_t a[16] = {}, b[16] = {};
  platform::random_bytes(a, sizeof a);
  platform::random_bytes(b, sizeof b);
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

}  // namespace
