// The only interface whose implementation differs between Linux and Windows.
// Strings are UTF-8 everywhere; the Windows backend converts at the API boundary.
// Paths may use "\" or "/": both backends accept either (Linux turns "\" into "/").
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- console ----

// Switches the console to UTF-8 where there is one, until the program ends: the code pages it had
// come back at exit, so the window that started the program is left as it was. Returns whether
// colour codes will be shown
// as colour: only on a Windows console that accepts virtual-terminal processing. Older consoles
// would print the codes as text, and a redirected file would fill with them.
bool console_setup();

// Whether a person sits at this run: standard input and output are both a console (a terminal
// elsewhere). A run whose input or output is redirected is driven by a script or a shortcut
// that must not hang on a question nobody sees.
bool interactive_console();

// The system's own words for one of its error numbers (errno; a Windows error code, which
// Windows words in the language of its installation), as UTF-8.
std::string system_error_text(int code);

// Writes bytes to standard output / standard error and flushes. Text that cannot be shown is
// replaced, never fatal. Callers end lines with "\n"; on Windows, output redirected to a file
// or pipe gets "\r\n" as Windows text does, and a console receives the text as UTF-16.
void write_out(std::string_view text);
void write_err(std::string_view text);

enum class ReadResult { line, closed, interrupted };
// Reads one line from standard input without its line end.
ReadResult read_line(std::string& line);

// Ctrl+C sets a flag instead of killing the process, so that the run can clean up (remove a
// half-written temporary file, clear the progress line) and print its own message.
void install_interrupt_handler();
bool interrupt_requested();

// The command-line arguments after the program name, as UTF-8 (Windows reads its wide command
// line; elsewhere argv is taken as it is).
std::vector<std::string> command_line_args(int argc, char** argv);

// ---- places ----

std::string executable_dir();          // absolute, without trailing separator
std::string host_name();               // empty when the system gives none
// What tells this computer from others whatever its name: the MachineGuid the system set at
// installation, or /etc/machine-id; empty when the system gives none.
std::string machine_id();
char native_separator();               // '\\' on Windows, '/' elsewhere
std::string_view native_line_end();    // "\r\n" on Windows, "\n" elsewhere
std::string join_path(std::string_view dir, std::string_view name);
std::string local_time_text(std::int64_t unix_seconds);  // "%Y-%m-%d %H:%M:%S"

// ---- drives ----

enum class DriveKind { fixed, removable, network, optical, other };
struct Drive {
  char letter;  // 'A' … 'Z'
  DriveKind kind;
};
// Every drive letter in use, in letter order. Elsewhere than Windows, the folders "A:" … "Z:"
// of the working folder stand for fixed drives, so that tests can stage them.
std::vector<Drive> drive_letters();

// ---- file system ----

struct FileStatus {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // whole seconds since the epoch, fraction cut toward zero
  bool regular = false;    // a plain file: not a folder, device, pipe or socket
};

enum class EntryKind {
  file,       // a regular file (status filled)
  file_link,  // a symbolic link that may lead to a file: needs file_status()
  directory,  // an ordinary folder or a junction: entered by the walk
  dir_link,   // a symbolic link to a folder: never entered
  other,      // devices, sockets, fifos: ignored
};

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
  FileStatus status;  // valid for EntryKind::file only
};

// Lists one folder. Returns false when it cannot be listed (or fails part-way). Where names are
// bytes (Linux), bytes that are no UTF-8 come back as characters U+EF80..U+EFFF, one a byte,
// which every call here takes back to the name's own bytes; where names are UTF-16 (Windows),
// a name that is no valid UTF-16 is left out.
bool list_dir(const std::string& path, std::vector<DirEntry>& out);

std::optional<FileStatus> file_status(const std::string& path);  // follows links
bool is_directory(const std::string& path);
bool exists(const std::string& path);

// A regular file opened for reading in pieces. Opening never waits: a pipe, a device or a
// folder, also behind a link, is refused, since reading one can block for ever or never end.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool open(const std::string& path);  // false when missing, unreadable or not a regular file
  // Bytes read into `buffer`, 0 at the end of the file; nullopt on a read error.
  std::optional<std::size_t> read(char* buffer, std::size_t size);
  // Moves the position of the next read to `offset` from the start; false on failure.
  bool seek(std::uint64_t offset);
  std::uint64_t size() const { return size_; }  // as measured when opened

 private:
  void close();
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
  std::uint64_t size_ = 0;
};

// Reads at most `limit` bytes from the start of a regular file; nullopt when it cannot be
// opened or read, or is no regular file.
std::optional<std::string> read_file(const std::string& path,
                                     std::uint64_t limit = UINT64_MAX);

// Creates a folder and its missing parents; throws std::runtime_error on failure.
void create_dirs(const std::string& path);

// A file written under a temporary name in the same folder ("<name>.tmp<process id>") and
// renamed over `path` by commit(), so an interrupted run never leaves a half-written file in
// place of a good one. Without commit() the destructor removes the temporary file; temporary
// files that a killed run left behind are removed when the next AtomicFile for the same path
// is made. Failures throw std::runtime_error with a message naming the path.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  // Puts every byte on the disk and closes the temporary file, so that a power cut after the
  // rename cannot leave an empty or partial file under the real name. commit() calls it when
  // it has not been called; calling it first lets a caller finish several files before
  // replacing any of them.
  void finish();
  void commit();
  std::uint64_t bytes_written() const { return written_; }

 private:
  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  bool finished_ = false;
  std::vector<char> buffer_;  // stdio buffer, larger than the default to cut system calls
  std::uint64_t written_ = 0;
};

// Convenience: the whole content through AtomicFile.
void write_file_atomic(const std::string& path, std::string_view bytes);

void remove_file(const std::string& path);  // best effort
// Renames a file within its volume; false when that fails or a file `to` exists already.
bool move_file_to_free_name(const std::string& from, const std::string& to);

// A file held open and locked while this copy of the program runs, so that a second copy
// started on the same folder can tell and stop before the two write the same files. The
// system lets go of it when the process ends, however it ends.
class RunLock {
 public:
  // Nothing when another process holds the lock of `path` (or the file cannot be made).
  static std::optional<RunLock> take(const std::string& path);
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&&) = delete;
  ~RunLock();

 private:
  explicit RunLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor, or a HANDLE on Windows; -1 when moved from
};

// Whether a process with this id is running now; stale temporary files carry dead ids.
bool process_running(std::uint64_t process_id);
std::uint64_t current_process_id();

// Removes the temporary files "<name>.tmp<id>" beside `path` whose process is no longer
// running. AtomicFile calls it; best effort.
void remove_stale_temporaries(const std::string& path);

}  // namespace platform
