// The scanner's fixed vocabulary: what is recorded, and the limits.
#pragma once

#include <cstdint>
#include <string_view>

namespace scan {

inline constexpr std::uint64_t MAX_SINGLE_FILE = 4294967296ULL;  // 4 GiB, inclusive

// `ext` is lower case with its leading dot (".docx").
bool is_user_ext(std::string_view ext);

}  // namespace scan
