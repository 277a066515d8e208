#include <windows.h>

#include <aclapi.h>

#include <stdexcept>
#include <vector>

#include "platform/owner_only.h"
#include "platform/platform.h"
#include "platform/win_text.h"

namespace platform {
namespace {

[[noreturn]] void refuse(const std::string& path, DWORD error) {
  throw std::runtime_error("无法把 " + path + " 设成只有本账户能读：" +
                           system_error_text(static_cast<int>(error)));
}

}  // namespace

void keep_new_files_private() {}

void make_owner_only(const std::string& path) {
  // The account this process runs as.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) refuse(path, GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  const DWORD token_error = GetLastError();
  CloseHandle(token);
  if (!known) refuse(path, token_error);

  // One entry, for that account alone, and none inherited from the folder: the folder's
  // permissions may let every user of the machine read what lies in it.
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  PACL acl = nullptr;
  if (const DWORD error = SetEntriesInAclW(1, &access, nullptr, &acl); error != ERROR_SUCCESS) {
    refuse(path, error);
  }
  std::wstring wide = widen(path);
  const DWORD error = SetNamedSecurityInfoW(
      wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  if (error != ERROR_SUCCESS) refuse(path, error);
}

}  // namespace platform
