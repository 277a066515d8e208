/*
 * Makes hexadecimal secrets, looks an offered text up among the tokens, and takes the password out
 * of a Basic credential. The lookup goes through constant_time_equal() for each token; the
 * credential passes a scheme check, then base64_decode(), then a split at the colon. Text that
 * does not fit gives an empty optional, and the functions share no state.
 */
#include "netserver/secrets.h"

#include <array>
#include <cstdint>

#include "platform/crypto.h"

namespace netserver {

std::string random_secret(std::size_t bytes) {
  // Each byte becomes two digits, so 16 bytes give 32 characters and 0 bytes an empty string.
  std::vector<std::uint8_t> raw(bytes);
  platform::random_bytes(raw.data(), raw.size());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : raw) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  const platform::Sha256Digest x = platform::sha256(a);
  const platform::Sha256Digest y = platform::sha256(b);
  std::uint8_t diff = 0;
  // A differing bit stays set in diff through the later rounds, so the loop needs no early exit.
  for (std::size_t i = 0; i < x.size(); ++i) diff |= static_cast<std::uint8_t>(x[i] ^ y[i]);
  return diff == 0;
}

std::optional<std::string> match_token(const std::vector<UploadToken>& tokens,
                                       std::string_view offered) {
  std::optional<std::string> label;
  for (const UploadToken& token : tokens) {
    // No early exit: the time taken says nothing about which token, if any, matched.
    if (constant_time_equal(token.secret, offered) && !offered.empty() && !label) {
      // The comparison stands first in the condition, so && cannot skip it. When two tokens hold
      // the same secret, the earlier one's label stays.
      label = token.label;
    }
  }
  return label;
}

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // Padding only in the last two places.
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
      continue;
    }
    // Refuses a digit after padding, such as "QQ=A", which the position check alone lets through.
    if (padding) return std::nullopt;
    const int v = base64_value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    // Three digits hold 18 bits: two bytes and 2 spare bits, which are dropped. "TWE=" gives 19,
    // 22, 4, so bits is 79236, and the shifts by 10 and 2 yield 77 and 97, "Ma".
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  } else if (count == 2) {
    // Two digits hold 12 bits: one byte and 4 spare bits.
    out += static_cast<char>((bits >> 4) & 0xFF);
  } else if (count == 1) {
    return std::nullopt;
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> basic_auth_password(std::string_view header_value) {
  constexpr std::string_view SCHEME = "basic";
  std::size_t at = 0;
  while (at < header_value.size() && header_value[at] == ' ') ++at;
  // at is at most the size here, so substr() cannot throw; a shorter value fails the length test
  // in ascii_iequal().
  if (!ascii_iequal(header_value.substr(at, SCHEME.size()), SCHEME)) return std::nullopt;
  at += SCHEME.size();
  if (at >= header_value.size() || header_value[at] != ' ') return std::nullopt;
  while (at < header_value.size() && header_value[at] == ' ') ++at;
  std::size_t end = header_value.size();
  while (end > at && header_value[end - 1] == ' ') --end;
  const std::optional<std::string> decoded = base64_decode(header_value.substr(at, end - at));
  if (!decoded) return std::nullopt;
  // Splits at the first colon, so "user:a:b" gives "a:b". "user:" gives an empty password, which
  // is not the same as no result.
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return decoded->substr(colon + 1);
}

}  // namespace netserver
