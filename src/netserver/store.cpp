/*
 * Keeps one manifest file per machine and, in memory, the record count of each. load() fills the
 * counts from the folder; save() writes a file first and then sets its count. mutex_ guards both
 * maps and is not held during file work, while a separate mutex per file name puts writers of the
 * same file in turn.
 */
#include "netserver/store.h"

#include "formats/manifest_reader.h"
#include "formats/own_files.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace netserver {
namespace {

// Bounds the readable part alone; with prefix, dash, tag and suffix a name reaches at most 92
// bytes.
constexpr std::size_t READABLE_BYTES = 60;

bool safe_ascii(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string manifest_file_name(std::string_view machine) {
  std::string readable;
  for (std::size_t i = 0; i < machine.size();) {
    // Unsigned, because a plain char may be negative from 0x80 up and would fail the range tests
    // below.
    const auto c = static_cast<unsigned char>(machine[i]);
    // Whole UTF-8 sequences stay (Chinese machine names are common); a stray byte does not.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    bool whole = length > 1 && i + length <= machine.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(machine[i + k]) & 0xC0) == 0x80;
    }
    const std::string_view piece =
        whole ? machine.substr(i, length) : safe_ascii(c) ? machine.substr(i, 1) : "_";
    // Stops before a piece that does not fit, so no character is split: one letter and twenty
    // 3-byte characters stop at 58 bytes, since the next would make 61.
    if (readable.size() + piece.size() > READABLE_BYTES) break;
    readable += piece;
    // After a bad byte only that byte is passed, so a valid sequence starting right behind it is
    // still found.
    i += whole ? length : 1;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  // Hashes the full original name, not the readable part: "a.b" and "a b" both read "a_b" but get
  // different tags.
  const platform::Sha256Digest digest = platform::sha256(machine);
  std::string tag;
  for (std::size_t i = 0; i < 8; ++i) {
    tag += HEX[digest[i] >> 4];
    tag += HEX[digest[i] & 15];
  }
  return std::string(own_files::MANIFEST_PREFIX) + readable + "-" + tag +
         std::string(own_files::MANIFEST_SUFFIX);
}

Store::Store(std::string folder, std::size_t max_line)
    : folder_(std::move(folder)), max_line_(max_line) {
  platform::create_dirs(folder_);
}

void Store::load(const std::function<void(const std::string&)>& note) {
  std::vector<platform::DirEntry> entries;
  platform::list_dir(folder_, entries);
  for (const platform::DirEntry& entry : entries) {
    const std::string& name = entry.name;
    // A save cut off by a kill leaves its temporary file, as large as the manifest.
    const std::size_t temporary = name.find(std::string(own_files::MANIFEST_SUFFIX) + ".tmp");
    const std::string saved = temporary == std::string::npos
                                  ? std::string()
                                  : name.substr(0, temporary + own_files::MANIFEST_SUFFIX.size());
    // The part up to the suffix must itself be a manifest name, so other files with ".tmp" in
    // their names are not touched.
    if (entry.kind == platform::EntryKind::file && !saved.empty() &&
        own_files::is_manifest_name(saved, /*ignore_case=*/false)) {
      platform::remove_stale_temporaries(platform::join_path(folder_, saved));
      continue;
    }
    if (entry.kind != platform::EntryKind::file ||
        !own_files::is_manifest_name(name, /*ignore_case=*/false)) {
      continue;
    }
    const std::string path = platform::join_path(folder_, name);
    manifest::ReadOptions strict;
    strict.policy = manifest::Policy::strict;
    strict.max_line = max_line_;
    const manifest::Reading stored = manifest::read_file(path, strict);
    // The name is computed again from the machine inside the file. A renamed copy is passed over,
    // so a counted file is the one save() would replace for that machine.
    if (stored.failure != manifest::Failure::none || manifest_file_name(stored.machine) != name) {
      note("  跳过数据文件夹里的 " + name + "：不是本服务器存下的清单");
      continue;
    }
    std::lock_guard lock(mutex_);
    rows_[stored.machine] = stored.records;
  }
}

std::uint64_t Store::save(const std::string& machine, std::string_view bytes, std::uint64_t rows) {
  const std::string name = manifest_file_name(machine);
  std::shared_ptr<std::mutex> turn;
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<std::mutex>& slot = writing_[name];
    if (!slot) slot = std::make_shared<std::mutex>();
    // The shared pointer is copied out so that mutex_ can be released before waiting for the turn.
    // Waiting with mutex_ held would deadlock with a writer that has the turn and needs mutex_
    // below.
    turn = slot;
  }
  std::lock_guard writing(*turn);
  // Written beside the old file, flushed to the disk, then renamed over it: a crash leaves
  // either the old manifest or the new one, never a part of one.
  platform::write_file_atomic(platform::join_path(folder_, name), bytes);
  std::lock_guard lock(mutex_);
  // Assigned, not added: a machine going from 100 records to 40 lowers the total by 60.
  rows_[machine] = rows;
  // Summed here because total_rows() would lock mutex_ a second time, which std::mutex does not
  // allow.
  std::uint64_t total = 0;
  for (const auto& [_, count] : rows_) total += count;
  return total;
}

std::vector<StoredMachine> Store::machines() const {
  std::lock_guard lock(mutex_);
  std::vector<StoredMachine> out;
  for (const auto& [name, rows] : rows_) out.push_back({name, rows});
  return out;
}

std::uint64_t Store::total_rows() const {
  std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& [_, count] : rows_) total += count;
  return total;
}

}  // namespace netserver
