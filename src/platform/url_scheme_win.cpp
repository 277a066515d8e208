/*
 * Ties a URL scheme to this executable in the current user's registry and hands files to the
 * Windows shell. Registration writes the class key, its icon and its command through write_key.
 * The check reads the command back with read_text and compares it with what command_of builds now,
 * so an executable that has moved since no longer matches. Text comes in as UTF-8 and passes
 * through widen before it reaches a Windows call.
 */
#include "platform/url_scheme.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <optional>

#include "platform/win_text.h"

namespace platform {
namespace {

// Per-user classes: writing here needs no administrator rights, and the scheme is this
// account's alone.
std::wstring scheme_key(std::string_view scheme) { return L"Software\\Classes\\" + widen(scheme); }

std::wstring module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit is cut and the call returns the buffer size itself, so a smaller
    // result is a complete path. Otherwise the buffer doubles, from 260 to 520 to 1040 characters.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring command_of(std::string_view arguments) {
  return L"\"" + module_path() + L"\" " + widen(arguments);
}

bool set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
  // A REG_SZ size is in bytes and counts the terminating null: "abc" takes 8, an empty value 2.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

bool write_key(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = set_text(key, name, value);
  RegCloseKey(key);
  return ok;
}

std::optional<std::wstring> read_text(const std::wstring& path) {
  DWORD bytes = 0;
  // The null value name selects the key's default value, and a value that is not REG_SZ fails.
  // This call only fetches the size; the text may still grow before the second call, which then
  // fails too.
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The reported size covers the terminator, so the text is cut at its first null.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// ShellExecuteW reports failure as a value of 32 or less.
bool shell_execute(const wchar_t* file, const std::wstring& parameters) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, nullptr, file, parameters.empty() ? nullptr : parameters.c_str(),
                    nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace

bool url_scheme_is_current(std::string_view scheme, std::string_view arguments) {
  // A missing command counts as not current. The comparison ignores case, in the arguments as well
  // as in the path.
  const std::optional<std::wstring> command =
      read_text(scheme_key(scheme) + L"\\shell\\open\\command");
  return command && CompareStringOrdinal(command->c_str(), -1, command_of(arguments).c_str(), -1,
                                         TRUE) == CSTR_EQUAL;
}

bool register_url_scheme(std::string_view scheme, std::string_view description,
                         std::string_view arguments) {
  // The writes stop at the first failure and leave the earlier ones in place. The command comes
  // last, so a first registration that breaks off is not reported as current.
  const std::wstring key = scheme_key(scheme);
  // "URL Protocol", even empty, is what makes the class a scheme that browsers hand over.
  return write_key(key, nullptr, L"URL:" + widen(description)) &&
         write_key(key, L"URL Protocol", L"") &&
         write_key(key + L"\\DefaultIcon", nullptr, L"\"" + module_path() + L"\",0") &&
         write_key(key + L"\\shell\\open\\command", nullptr, command_of(arguments));
}

bool unregister_url_scheme(std::string_view scheme) {
  // A key that is already absent counts as removed, so a repeated call succeeds.
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, scheme_key(scheme).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool open_with_its_program(const std::string& path) {
  return shell_execute(widen(path).c_str(), L"");
}

bool show_in_its_folder(const std::string& path) {
  // A Windows path holds no double quote, so quoting it keeps it one argument.
  return shell_execute(L"explorer.exe", L"/select,\"" + widen(path) + L"\"");
}

}  // namespace platform
