// UTF-8 <-> UTF-16 at the Windows API boundary; used by the Windows backend files only.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 becomes U+FFFD, which is what the console should show for it.
std::wstring widen(std::string_view text);
// Fails on unpaired surrogates, which NTFS allows in names but UTF-8 cannot carry.
bool narrow_strict(std::wstring_view text, std::string& out);
// For text that must be shown whatever it holds: bad code units become U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace platform
