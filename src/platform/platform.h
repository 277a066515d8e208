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

// Switches the console to UTF-8 where there is one. Returns whether colour can be requested,
// which is true on Windows (the virtual-terminal mode is asked for, its answer ignored) and
// false elsewhere.
bool console_setup();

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
char native_separator();               // '\\' on Windows, '/' elsewhere
std::string_view native_line_end();    // "\r\n" on Windows, "\n" elsewhere
std::string join_path(std::string_view dir, std::string_view name);
std::string local_time_text(std::int64_t unix_seconds);  // "%Y-%m-%d %H:%M:%S"

// ---- file system ----

struct FileStatus {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // whole seconds since the epoch, fraction cut toward zero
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

// Lists one folder. Returns false when it cannot be listed (or fails part-way). Entries whose
// names cannot be represented as UTF-8 are left out.
bool list_dir(const std::string& path, std::vector<DirEntry>& out);

std::optional<FileStatus> file_status(const std::string& path);  // follows links
bool is_directory(const std::string& path);
bool exists(const std::string& path);

// Reads at most `limit` bytes from the start of a file; nullopt when it cannot be opened/read.
std::optional<std::string> read_file(const std::string& path,
                                     std::uint64_t limit = UINT64_MAX);

// Creates a folder and its missing parents; throws std::runtime_error on failure.
void create_dirs(const std::string& path);

// A file written under a temporary name in the same folder and renamed over `path` by
// commit(), so an interrupted run never leaves a half-written file in place of a good one.
// Without commit() the destructor removes the temporary file. Failures throw
// std::runtime_error with a message naming the path.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  void commit();
  std::uint64_t bytes_written() const { return written_; }

 private:
  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;  // stdio buffer, larger than the default to cut system calls
  std::uint64_t written_ = 0;
};

// Convenience: the whole content through AtomicFile.
void write_file_atomic(const std::string& path, std::string_view bytes);

void remove_file(const std::string& path);  // best effort

}  // namespace platform
