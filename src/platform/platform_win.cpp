// Windows backend. The program speaks UTF-8; here, and only here, text becomes UTF-16 for the
// wide ("W") API and comes back as UTF-8. Paths go through the \\?\ form so that deep folders
// beyond MAX_PATH are reached like any other.

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/win_text.h"

namespace platform {

namespace {

std::string error_text(DWORD error) {
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (n > 0 && message != nullptr) text = narrow(std::wstring_view(message, n));
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "错误 " + std::to_string(error);
  return text;
}

// ---- paths ----

bool has_prefix(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The \\?\ form switches off the Win32 path parsing (and with it the MAX_PATH limit), so the
// path is first made absolute and cleaned of "." and ".." by GetFullPathNameW, which is a pure
// text operation.
std::wstring long_path(std::string_view path) {
  std::wstring wide = widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.empty() || has_prefix(wide, L"\\\\?\\") || has_prefix(wide, L"\\\\.\\")) return wide;
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n == 0) return wide;
    if (n < size) {
      full.resize(n);
      break;
    }
    size = n;
    full.resize(size);
  }
  if (has_prefix(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Back from the \\?\ form to the one people know.
std::wstring short_form(std::wstring path) {
  if (has_prefix(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (has_prefix(path, L"\\\\?\\")) return path.substr(4);
  return path;
}

// ---- status ----

std::int64_t unix_seconds(const FILETIME& time) {
  const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) |
                             static_cast<std::int64_t>(time.dwLowDateTime);
  constexpr std::int64_t EPOCH_DIFFERENCE = 116444736000000000LL;  // 1601 to 1970, in 100 ns
  return (ticks - EPOCH_DIFFERENCE) / 10000000;  // division cuts toward zero
}

std::uint64_t file_size(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Opens the object itself (following links) without asking for any access right, so that
// files held open by other programs still answer.
bool followed_info(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return ok;
}

bool is_regular(DWORD flags) {
  return (flags & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

struct Attributes {
  DWORD flags = 0;
  FileStatus status;
};

// Status following links. Ordinary objects are answered from their attributes alone, which
// needs no handle; only reparse points are opened to reach their targets.
std::optional<Attributes> followed_attributes(const std::string& path) {
  const std::wstring native = long_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Attributes result;
      result.flags = data.dwFileAttributes;
      result.status.size = file_size(data.nFileSizeHigh, data.nFileSizeLow);
      result.status.mtime = unix_seconds(data.ftLastWriteTime);
      result.status.regular = is_regular(result.flags);
      return result;
    }
  } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
    // A few system files (the page file) refuse even this; their folder listing still knows.
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileExW(native.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(find);
    Attributes result;
    result.flags = found.dwFileAttributes;
    result.status.size = file_size(found.nFileSizeHigh, found.nFileSizeLow);
    result.status.mtime = unix_seconds(found.ftLastWriteTime);
    result.status.regular = is_regular(result.flags);
    return result;
  } else {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!followed_info(native, info)) return std::nullopt;
  Attributes result;
  result.flags = info.dwFileAttributes;
  result.status.size = file_size(info.nFileSizeHigh, info.nFileSizeLow);
  result.status.mtime = unix_seconds(info.ftLastWriteTime);
  result.status.regular = is_regular(result.flags);
  return result;
}

// ---- console ----

std::atomic<bool> interrupt_flag{false};
HANDLE interrupt_event = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupt_flag = true;
  if (interrupt_event != nullptr) SetEvent(interrupt_event);
  return TRUE;
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void write_console(HANDLE handle, std::string_view text) {
  const std::wstring wide = widen(text);
  // Old consoles reject very large single writes; pieces never split a surrogate pair.
  constexpr std::size_t PIECE = 8192;
  std::size_t start = 0;
  while (start < wide.size()) {
    std::size_t count = std::min(PIECE, wide.size() - start);
    if (start + count < wide.size() && count > 1 && IS_HIGH_SURROGATE(wide[start + count - 1])) {
      --count;
    }
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data() + start, static_cast<DWORD>(count), &written,
                       nullptr) ||
        written == 0) {
      return;
    }
    start += written;
  }
}

// Redirected output keeps its UTF-8 bytes; the C stream is in text mode, so a "\n" reaches a
// file as "\r\n", the line end Windows readers expect.
void write_stream(DWORD which, std::FILE* stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (is_console(handle)) {
    std::fflush(stream);  // anything queued through stdio goes first
    write_console(handle, text);
    return;
  }
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Line input from the console arrives as UTF-16 with "\r\n"; Ctrl+C ends the read with zero
// characters, but the handler runs on its own thread and may not have set the flag yet.
ReadResult read_console_line(HANDLE input, std::string& line) {
  std::wstring wide;
  wchar_t buffer[1024];
  for (;;) {
    DWORD count = 0;
    const BOOL ok = ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &count,
                                 nullptr);
    if (!ok || count == 0) {
      if (interrupt_event != nullptr) WaitForSingleObject(interrupt_event, 100);
      if (interrupt_flag) return ReadResult::interrupted;
      if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) continue;
      return ReadResult::closed;
    }
    if (interrupt_flag) return ReadResult::interrupted;
    wide.append(buffer, count);
    if (wide.back() == L'\n') break;
  }
  wide.pop_back();
  if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
  // Ctrl+Z at the start of a line is the console's end of input.
  if (!wide.empty() && wide.front() == L'\x1a') return ReadResult::closed;
  line = narrow(wide);
  return ReadResult::line;
}

// Bytes from a file or pipe, one at a time, so nothing beyond the line is consumed.
ReadResult read_byte_line(HANDLE input, std::string& line) {
  bool got_any = false;
  for (;;) {
    if (interrupt_flag) return ReadResult::interrupted;
    char c;
    DWORD count = 0;
    if (!ReadFile(input, &c, 1, &count, nullptr) || count == 0) {
      if (interrupt_flag) return ReadResult::interrupted;
      if (got_any) break;
      return ReadResult::closed;
    }
    got_any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ReadResult::line;
}

}  // namespace

namespace {

// The console's code pages before the program changed them.
UINT original_output_cp = 0;
UINT original_input_cp = 0;

void restore_code_pages() {
  if (original_output_cp != 0) SetConsoleOutputCP(original_output_cp);
  if (original_input_cp != 0) SetConsoleCP(original_input_cp);
}

}  // namespace

bool console_setup() {
  if (original_output_cp == 0 && original_input_cp == 0) {
    original_output_cp = GetConsoleOutputCP();
    original_input_cp = GetConsoleCP();
    std::atexit(restore_code_pages);
  }
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  // Processed output, wrap at end of line, virtual-terminal sequences. Consoles before
  // Windows 10 refuse the last one and would print the codes as text; output redirected to a
  // file or pipe has no console mode at all. Either way the text goes without colour.
  constexpr DWORD PROCESSED_WRAP_VT = 7;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return is_console(output) && SetConsoleMode(output, PROCESSED_WRAP_VT) != 0;
}

std::vector<Drive> drive_letters() {
  // The letters in use, without touching the drives: an empty floppy or card reader probed for
  // existence would keep the user waiting.
  const DWORD used = GetLogicalDrives();
  std::vector<Drive> drives;
  for (int i = 0; i < 26; ++i) {
    if ((used & (1u << i)) == 0) continue;
    const char letter = static_cast<char>('A' + i);
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
    DriveKind kind = DriveKind::other;
    switch (GetDriveTypeW(root)) {
      case DRIVE_FIXED:
      case DRIVE_RAMDISK: kind = DriveKind::fixed; break;
      case DRIVE_REMOVABLE: kind = DriveKind::removable; break;
      case DRIVE_REMOTE: kind = DriveKind::network; break;
      case DRIVE_CDROM: kind = DriveKind::optical; break;
      default: break;
    }
    drives.push_back({letter, kind});
  }
  return drives;
}

std::string system_error_text(int code) { return error_text(static_cast<DWORD>(code)); }

bool interactive_console() {
  return is_console(GetStdHandle(STD_INPUT_HANDLE)) && is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

void write_out(std::string_view text) { write_stream(STD_OUTPUT_HANDLE, stdout, text); }

void write_err(std::string_view text) { write_stream(STD_ERROR_HANDLE, stderr, text); }

ReadResult read_line(std::string& line) {
  line.clear();
  if (interrupt_flag) return ReadResult::interrupted;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return ReadResult::closed;
  return is_console(input) ? read_console_line(input, line) : read_byte_line(input, line);
}

void install_interrupt_handler() {
  if (interrupt_event == nullptr) {
    interrupt_event = CreateEventW(nullptr, /*manual_reset=*/TRUE, /*initial=*/FALSE, nullptr);
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested() { return interrupt_flag; }

// ---- places ----

std::string executable_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);  // truncated: the path is longer than the buffer
  }
  std::wstring path = short_form(std::move(buffer));
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ".";
  // A drive root keeps its backslash: "C:" alone would mean the current folder of drive C.
  path.resize(slash > 0 && path[slash - 1] == L':' ? slash + 1 : slash);
  return narrow(path);
}

std::string host_name() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size > 0) {
    std::wstring name(size, L'\0');
    if (GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
      name.resize(size);
      return narrow(name);
    }
  }
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(name, &length)) return narrow(std::wstring_view(name, length));
  return {};
}

std::string machine_id() {
  // The 64-bit view: a 32-bit view of the registry would be another key on 64-bit Windows.
  wchar_t guid[64];
  DWORD size = sizeof guid;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size) != ERROR_SUCCESS) {
    return {};
  }
  return narrow(std::wstring_view(guid));
}

char native_separator() { return '\\'; }

std::string_view native_line_end() { return "\r\n"; }

std::string local_time_text(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  if (localtime_s(&parts, &t) != 0) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

// ---- file system ----

namespace {

// The listing already carries size, time and attributes: only linked files need a second
// status call later.
EntryKind entry_kind(const WIN32_FIND_DATAW& data) {
  const DWORD flags = data.dwFileAttributes;
  const bool folder = (flags & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((flags & FILE_ATTRIBUTE_REPARSE_POINT) && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
    return folder ? EntryKind::dir_link : EntryKind::file_link;
  }
  // Junctions and other reparse folders (mount points, cloud folders) are walked like
  // ordinary ones; other reparse files (deduplicated, cloud placeholders) are ordinary files.
  if (folder) return EntryKind::directory;
  if (flags & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::file;
}

}  // namespace

bool list_dir(const std::string& path, std::vector<DirEntry>& out) {
  out.clear();
  std::wstring pattern = long_path(path);
  if (pattern.empty() || pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data;
  // Large fetch: fewer round trips on big folders and network shares.
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root has no "." entry, so "nothing found" there is an empty listing.
    return GetLastError() == ERROR_FILE_NOT_FOUND && is_directory(path);
  }
  bool ok = true;
  do {
    const std::wstring_view wide_name(data.cFileName);
    if (wide_name == L"." || wide_name == L"..") continue;
    DirEntry entry;
    if (!narrow_strict(wide_name, entry.name)) continue;
    entry.kind = entry_kind(data);
    if (entry.kind == EntryKind::file) {
      entry.status.size = file_size(data.nFileSizeHigh, data.nFileSizeLow);
      entry.status.mtime = unix_seconds(data.ftLastWriteTime);
      entry.status.regular = true;
    }
    out.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) ok = false;
  FindClose(find);
  if (!ok) {
    out.clear();
    SetLastError(error);
  }
  return ok;
}

std::optional<FileStatus> file_status(const std::string& path) {
  const auto attributes = followed_attributes(path);
  if (!attributes) return std::nullopt;
  return attributes->status;
}

bool is_directory(const std::string& path) {
  const auto attributes = followed_attributes(path);
  return attributes && (attributes->flags & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::string& path) { return followed_attributes(path).has_value(); }

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

bool InputFile::open(const std::string& path) {
  close();
  const HANDLE handle = CreateFileW(long_path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Pipes and character devices answer reads by waiting or without end.
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

std::optional<std::size_t> InputFile::read(char* buffer, std::size_t size) {
  if (handle_ == -1) return std::nullopt;
  DWORD count = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &count, nullptr)) {
    return std::nullopt;
  }
  return count;
}

bool InputFile::seek(std::uint64_t offset) {
  if (handle_ == -1 || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, nullptr, FILE_BEGIN);
}

namespace {

// Creates the folder, climbing to the first existing ancestor only when the parent is missing.
DWORD make_dir_tree(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD flags = GetFileAttributesW(path.c_str());
    return (flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_DIRECTORY))
               ? ERROR_SUCCESS
               : ERROR_DIRECTORY;
  }
  if (error != ERROR_PATH_NOT_FOUND) return error;
  const std::size_t slash = path.find_last_of(L'\\');
  // Never climb into the \\?\ prefix itself.
  if (slash == std::wstring::npos || slash <= 4) return error;
  const std::wstring parent = path.substr(0, slash);
  const DWORD parent_flags = GetFileAttributesW(parent.c_str());
  if (parent_flags != INVALID_FILE_ATTRIBUTES) return error;  // parent is there: a real failure
  if (const DWORD parent_error = make_dir_tree(parent); parent_error != ERROR_SUCCESS) {
    return parent_error;
  }
  if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
  error = GetLastError();
  return error == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : error;
}

}  // namespace

void create_dirs(const std::string& path) {
  if (path.empty()) return;
  std::wstring target = long_path(path);
  while (target.size() > 1 && target.back() == L'\\') target.pop_back();
  if (const DWORD error = make_dir_tree(target); error != ERROR_SUCCESS) {
    throw std::runtime_error("无法创建目录：" + path + "：" + error_text(error));
  }
}

// ---- atomic replacement ----

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  remove_stale_temporaries(path_);
  temp_path_ = path_ + ".tmp" + std::to_string(GetCurrentProcessId());
  file_ = _wfopen(long_path(temp_path_).c_str(), L"wb");
  if (file_ == nullptr) {
    const int error = errno;
    temp_path_.clear();
    throw std::runtime_error("无法写入文件：" + path_ + "：" + std::strerror(error));
  }
  // Manifests are written one short line at a time; a large buffer keeps that to few calls.
  buffer_.resize(1 << 20);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temp_path_.empty()) DeleteFileW(long_path(temp_path_).c_str());
}

void AtomicFile::write(std::string_view bytes) {
  if (file_ == nullptr) throw std::runtime_error("写入失败：" + path_ + "：文件已关闭");
  if (bytes.empty()) return;
  const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  written_ += n;
  if (n != bytes.size()) {
    throw std::runtime_error("写入失败：" + path_ + "：" + std::strerror(errno));
  }
}

void AtomicFile::finish() {
  if (finished_) return;
  if (file_ == nullptr) throw std::runtime_error("写入失败：" + path_ + "：文件已关闭");
  // Buffered data may fail only now (full disk), so the flush, the write-through and the close
  // are all checked before the old file is replaced.
  bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  std::string error = flushed ? std::string() : std::strerror(errno);
  if (flushed && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))))) {
    flushed = false;
    error = error_text(GetLastError());
  }
  const bool closed = std::fclose(file_) == 0;
  if (!closed && flushed) error = std::strerror(errno);
  file_ = nullptr;
  if (!flushed || !closed) throw std::runtime_error("写入失败：" + path_ + "：" + error);
  finished_ = true;
}

void AtomicFile::commit() {
  finish();
  // Write-through: the call returns once the rename is on the disk.
  if (!MoveFileExW(long_path(temp_path_).c_str(), long_path(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw std::runtime_error("写入失败：" + path_ + "：" + error_text(GetLastError()));
  }
  temp_path_.clear();
}

void write_file_atomic(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

void remove_file(const std::string& path) { DeleteFileW(long_path(path).c_str()); }

bool move_file_to_free_name(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
  return MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), 0) != 0;
}

std::optional<RunLock> RunLock::take(const std::string& path) {
  // Opened without sharing: a second open fails with a sharing violation while this one lives.
  const HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  return RunLock(reinterpret_cast<std::intptr_t>(file));
}

RunLock::RunLock(RunLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

RunLock::~RunLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool process_running(std::uint64_t process_id) {
  if (process_id == 0 || process_id > MAXDWORD) return false;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace platform
