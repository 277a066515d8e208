// Secrets of the server: making them, and checking what a client offers against them without
// letting the time taken tell an attacker how much of a guess was right.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netserver {

struct UploadToken {
  std::string label;  // how the log and the settings name it; never the secret itself
  std::string secret;
};

// `bytes` random bytes from the system's cryptographic source as lower-case hexadecimal.
std::string random_secret(std::size_t bytes);

// Equal texts, in a time that depends on neither where they differ nor on their lengths: both
// are hashed first, and the digests compared in full.
bool constant_time_equal(std::string_view a, std::string_view b);

// The label of the token that `offered` matches, every token compared in full whatever the
// outcome; nothing when none matches (an empty offer never does).
std::optional<std::string> match_token(const std::vector<UploadToken>& tokens,
                                       std::string_view offered);

// The password of an "Authorization: Basic …" header value (the user name is not asked for);
// nothing when the value is no well-formed Basic credential.
std::optional<std::string> basic_auth_password(std::string_view header_value);

}  // namespace netserver
