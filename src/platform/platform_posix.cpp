// Linux backend. Paths arrive in the program's Windows form, so every "\" becomes "/" before a
// file-system call; names coming back are passed on as the system spells them, bytes that are
// no UTF-8 escaped (see escaped_name).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

volatile std::sig_atomic_t interrupt_flag = 0;

void on_interrupt(int) { interrupt_flag = 1; }

std::string error_text(int error_number) { return std::strerror(error_number); }

// The length of the UTF-8 character that starts at text[i], 0 when none does. Strict: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (c < 0x80 || c > 0xBF) return 0;
  }
  return length;
}

// Every later step (manifest, page) carries names as UTF-8 text, but a Linux name is any bytes:
// an archive from an old Windows unpacks to GBK names. So a byte that is no part of a UTF-8
// character stands for itself as one character of U+EF80..U+EFFF (private use), and the name
// is recorded and can be opened again. A character of that range in a real name is escaped
// byte by byte as well, so the way back is one rule: each character of the range is its byte.
constexpr unsigned char ESCAPE_LEAD = 0xEE;  // U+EF80..U+EFFF are EE BE 80 .. EE BF BF

bool is_escape_at(std::string_view text, std::size_t i) {
  return text.size() - i >= 3 && static_cast<unsigned char>(text[i]) == ESCAPE_LEAD &&
         (text[i + 1] == '\xBE' || text[i + 1] == '\xBF') &&
         (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80;
}

void append_escaped_byte(std::string& out, unsigned char byte) {
  out += static_cast<char>(ESCAPE_LEAD);
  out += static_cast<char>(byte < 0xC0 ? 0xBE : 0xBF);
  out += static_cast<char>(byte < 0xC0 ? byte : byte - 0x40);
}

std::string escaped_name(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8_length(bytes, i);
    if (length == 0 || (length == 3 && is_escape_at(bytes, i))) {
      const std::size_t count = length == 0 ? 1 : 3;
      for (std::size_t k = 0; k < count; ++k) {
        append_escaped_byte(out, static_cast<unsigned char>(bytes[i + k]));
      }
      i += count;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string native_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_escape_at(path, i)) {
      const auto low = static_cast<unsigned char>(path[i + 2]);
      out += static_cast<char>(path[i + 1] == '\xBE' ? low : low + 0x40);
      i += 2;
    } else {
      out += path[i] == '\\' ? '/' : path[i];
    }
  }
  return out;
}

// The system refuses a path of PATH_MAX bytes or more, which a deep tree of long names soon
// reaches. Such a path is reached from a folder opened part of the way down, each step
// shorter than the limit; a short path costs nothing more.
class AtPath {
 public:
  explicit AtPath(const std::string& path) : native_(native_path(path)) {
    std::size_t at = 0;
    while (native_.size() - at >= PATH_MAX) {
      const std::size_t cut = native_.rfind('/', at + PATH_MAX - 1);
      if (cut == std::string::npos || cut < at) {
        failed_ = true;  // one name longer than the limit: no file system has it
        return;
      }
      if (cut == at && at != 0) {  // a doubled "/" names the same folder
        ++at;
        continue;
      }
      const std::string step = cut == at ? "/" : native_.substr(at, cut - at);
      const int next = ::openat(dir_, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir_ != AT_FDCWD) ::close(dir_);
      dir_ = next;
      if (next < 0) {
        failed_ = true;
        return;
      }
      at = cut + 1;
    }
    // A folder path that ends in "/" leaves nothing after its last step: the folder itself.
    rest_ = at > 0 && at == native_.size() ? "." : native_.c_str() + at;
  }
  ~AtPath() {
    if (dir_ >= 0) ::close(dir_);
  }
  AtPath(const AtPath&) = delete;
  AtPath& operator=(const AtPath&) = delete;

  bool stat(struct stat& st) const { return !failed_ && ::fstatat(dir_, rest_, &st, 0) == 0; }
  int open(int flags) const { return failed_ ? -1 : ::openat(dir_, rest_, flags); }

 private:
  std::string native_;
  int dir_ = AT_FDCWD;
  const char* rest_ = "";
  bool failed_ = false;
};

// timespec keeps negative times as floor seconds plus a positive fraction; the program counts
// whole seconds cut toward zero, as for positive times.
std::int64_t whole_seconds(const struct timespec& t) {
  std::int64_t seconds = t.tv_sec;
  if (seconds < 0 && t.tv_nsec > 0) ++seconds;
  return seconds;
}

FileStatus to_status(const struct stat& st) {
  FileStatus status;
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.mtime = whole_seconds(st.st_mtim);
  status.regular = S_ISREG(st.st_mode);
  return status;
}

void write_stream(std::FILE* stream, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Builds the entry for one listed name. `type` is the d_type hint; DT_UNKNOWN (some network
// and older file systems) falls back to a status call that does not follow links.
bool classify(int dir_fd, const char* name, unsigned char type, DirEntry& entry) {
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      type = DT_REG;
    } else if (S_ISDIR(st.st_mode)) {
      type = DT_DIR;
    } else if (S_ISLNK(st.st_mode)) {
      type = DT_LNK;
    } else {
      entry.kind = EntryKind::other;
      return true;
    }
  }
  switch (type) {
    case DT_REG:
      // A file that vanished between readdir and here is simply not listed.
      if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      entry.kind = EntryKind::file;
      entry.status = to_status(st);
      return true;
    case DT_DIR:
      entry.kind = EntryKind::directory;
      return true;
    case DT_LNK:
      // A broken link is still listed as a file link; its own status call fails later.
      entry.kind = (fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                       ? EntryKind::dir_link
                       : EntryKind::file_link;
      return true;
    default:
      entry.kind = EntryKind::other;
      return true;
  }
}

}  // namespace

// ---- console ----

bool console_setup() { return false; }

std::vector<Drive> drive_letters() {
  std::vector<Drive> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (is_directory(std::string{letter, ':'})) drives.push_back({letter, DriveKind::fixed});
  }
  return drives;
}

bool interactive_console() { return ::isatty(0) == 1 && ::isatty(1) == 1; }

std::string system_error_text(int code) { return std::strerror(code); }

void write_out(std::string_view text) { write_stream(stdout, text); }

void write_err(std::string_view text) { write_stream(stderr, text); }

// Waits until standard input is readable or Ctrl+C arrives. SIGINT stays blocked except inside
// ppoll, which unblocks it atomically: a Ctrl+C that lands between the flag check and the wait
// would otherwise be lost and the read would block on.
bool wait_for_input() {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool readable = false;
  while (!interrupt_flag) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&fd, 1, nullptr, &old);
    if (n > 0) {
      readable = true;
      break;
    }
    if (n < 0 && errno != EINTR) {
      readable = true;  // let read() report the failure
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The handler may run as ppoll returns with input ready; the Ctrl+C still wins.
  return readable && !interrupt_flag;
}

ReadResult read_line(std::string& line) {
  line.clear();
  // Byte by byte straight from the descriptor: nothing beyond the line is consumed.
  bool got_any = false;
  for (;;) {
    if (!wait_for_input()) return ReadResult::interrupted;
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      got_any = true;
      if (c == '\n') break;
      line.push_back(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && got_any) break;  // a last line without its line end
    return interrupt_flag ? ReadResult::interrupted : ReadResult::closed;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ReadResult::line;
}

void install_interrupt_handler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read must return so the run can stop
  sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return interrupt_flag != 0; }

// ---- places ----

std::string executable_dir() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      char* cwd = ::getcwd(nullptr, 0);
      std::string fallback = cwd ? cwd : ".";
      std::free(cwd);
      return fallback;
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  buffer.resize(slash);
  return buffer;
}

std::string host_name() {
  char buffer[256];
  if (::gethostname(buffer, sizeof buffer) != 0) return {};
  buffer[sizeof buffer - 1] = '\0';  // truncated names are not guaranteed a terminator
  return buffer;
}

std::string machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in && std::getline(in, id) && !id.empty()) return id;
  }
  return {};
}

char native_separator() { return '/'; }

std::string_view native_line_end() { return "\n"; }

std::string local_time_text(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  struct tm parts;
  if (::localtime_r(&t, &parts) == nullptr) return {};
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(buffer, n);
}

// ---- file system ----

bool list_dir(const std::string& path, std::vector<DirEntry>& out) {
  out.clear();
  const int folder = AtPath(path).open(O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  DIR* dir = ::fdopendir(folder);
  if (dir == nullptr) {
    ::close(folder);
    return false;
  }
  const int dir_fd = ::dirfd(dir);
  bool ok = true;
  for (;;) {
    errno = 0;
    const struct dirent* item = ::readdir(dir);
    if (item == nullptr) {
      ok = (errno == 0);
      break;
    }
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    DirEntry entry;
    if (!classify(dir_fd, name, item->d_type, entry)) continue;
    entry.name = escaped_name(name);
    out.push_back(std::move(entry));
  }
  const int saved_errno = errno;
  ::closedir(dir);
  if (!ok) {
    out.clear();
    errno = saved_errno;
  }
  return ok;
}

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat st;
  if (!AtPath(path).stat(st)) return std::nullopt;
  return to_status(st);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return AtPath(path).stat(st) && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return AtPath(path).stat(st);
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool InputFile::open(const std::string& path) {
  close();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for ever.
  const int fd = AtPath(path).open(O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::optional<std::size_t> InputFile::read(char* buffer, std::size_t size) {
  if (handle_ < 0) return std::nullopt;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

bool InputFile::seek(std::uint64_t offset) {
  return handle_ >= 0 && offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

namespace {

// mkdir -p: climbs to the first existing ancestor only when needed, so the common case
// (parent exists) costs one call.
int make_dir_tree(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  if (errno == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return ENOTDIR;
  }
  if (errno != ENOENT) return errno;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ENOENT;
  std::string parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (const int error = make_dir_tree(parent); error != 0) return error;
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

void create_dirs(const std::string& path) {
  std::string target = native_path(path);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target.empty()) return;
  if (const int error = make_dir_tree(target); error != 0) {
    throw std::runtime_error("无法创建目录：" + path + "：" + error_text(error));
  }
}

// ---- atomic replacement ----

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  remove_stale_temporaries(path_);
  temp_path_ = native_path(path_) + ".tmp" + std::to_string(::getpid());
  file_ = std::fopen(temp_path_.c_str(), "wb");
  if (file_ == nullptr) {
    const int error = errno;
    temp_path_.clear();
    throw std::runtime_error("无法写入文件：" + path_ + "：" + error_text(error));
  }
  // Manifests are written one short line at a time; a large buffer keeps that to few calls.
  buffer_.resize(1 << 20);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  if (file_ == nullptr) throw std::runtime_error("写入失败：" + path_ + "：文件已关闭");
  if (bytes.empty()) return;
  const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  written_ += n;
  if (n != bytes.size()) {
    throw std::runtime_error("写入失败：" + path_ + "：" + error_text(errno));
  }
}

void AtomicFile::finish() {
  if (finished_) return;
  if (file_ == nullptr) throw std::runtime_error("写入失败：" + path_ + "：文件已关闭");
  // Buffered data may fail only now (full disk), so the flush, the sync and the close are all
  // checked before the old file is replaced.
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0 &&
                       ::fsync(::fileno(file_)) == 0;
  int error = errno;
  const bool closed = std::fclose(file_) == 0;
  if (!closed && flushed) error = errno;
  file_ = nullptr;
  if (!flushed || !closed) {
    throw std::runtime_error("写入失败：" + path_ + "：" + error_text(error));
  }
  finished_ = true;
}

void AtomicFile::commit() {
  finish();
  const std::string target = native_path(path_);
  if (::rename(temp_path_.c_str(), target.c_str()) != 0) {
    throw std::runtime_error("写入失败：" + path_ + "：" + error_text(errno));
  }
  temp_path_.clear();
  // The rename itself lives in the folder; without this a power cut may undo it.
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}

void write_file_atomic(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

void remove_file(const std::string& path) { ::unlink(native_path(path).c_str()); }

bool move_file_to_free_name(const std::string& from, const std::string& to) {
  // A hard link fails on an existing name, where rename() would replace it. A file system
  // without hard links gets the rename, after a look at the name.
  const std::string source = native_path(from), target = native_path(to);
  if (::link(source.c_str(), target.c_str()) == 0) {
    ::unlink(source.c_str());
    return true;
  }
  if (errno == EEXIST || ::access(target.c_str(), F_OK) == 0) return false;
  return ::rename(source.c_str(), target.c_str()) == 0;
}

std::optional<RunLock> RunLock::take(const std::string& path) {
  const int fd = ::open(native_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RunLock(fd);
}

RunLock::RunLock(RunLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

RunLock::~RunLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool process_running(std::uint64_t process_id) {
  if (process_id == 0 || process_id > static_cast<std::uint64_t>(INT32_MAX)) return false;
  // Signal 0 only asks; EPERM means the process exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace platform
