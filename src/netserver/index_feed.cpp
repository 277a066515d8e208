/*
 * Brings the index in line with the manifests on disk from one background thread. Callers only put
 * machine names into a set under the mutex; the thread takes a name, reads the stored file and
 * then removes the machine's rows, leaves them or replaces them. What is on disk when the turn
 * comes decides the result, not what was there when the name was added.
 */
#include "netserver/index_feed.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "formats/manifest_reader.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace netserver {

std::string manifest_source(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : platform::sha256(bytes)) {
    // High four bits first: the byte 0x3A becomes "3a", and the 32 bytes of the digest become 64
    // characters.
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
  }
  return out;
}

IndexFeed::IndexFeed(const Store& store, Note note) : store_(store), note_(std::move(note)) {}

IndexFeed::~IndexFeed() { stop(); }

void IndexFeed::start(std::unique_ptr<SearchIndex> index) {
  // Set before the thread exists, because run() and index_machine() use index_ without the mutex.
  index_ = std::move(index);
  {
    std::lock_guard lock(mutex_);
    for (const StoredMachine& machine : store_.machines()) pending_.insert(machine.name);
    for (const IndexedMachine& machine : index_->machines()) pending_.insert(machine.name);
  }
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void IndexFeed::changed(const std::string& machine) {
  {
    std::lock_guard lock(mutex_);
    pending_.insert(machine);
  }
  wake_.notify_one();
}

void IndexFeed::stop() {
  // Not joinable before start() or after an earlier stop(), so the destructor may follow an
  // explicit stop().
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void IndexFeed::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (pending_.empty()) {
      // Given the token, this wait also ends on request_stop(), with no notify needed; the loop
      // condition then sees the stop.
      wake_.wait(lock, stop, [&] { return !pending_.empty(); });
      continue;
    }
    const std::string machine = *pending_.begin();
    // Taken out before the work, so a changed() that comes in during the indexing puts the name
    // back for another pass.
    pending_.erase(pending_.begin());
    lock.unlock();
    try {
      index_machine(machine);
    } catch (const std::exception& e) {
      // The manifest stays stored; the next upload or start tries again.
      note_("  索引：电脑 " + machine + " 的清单没能进索引：" + e.what());
    }
    lock.lock();
  }
}

void IndexFeed::index_machine(const std::string& machine) {
  const std::string path = platform::join_path(store_.folder(), manifest_file_name(machine));
  const std::optional<platform::FileStatus> status = platform::file_status(path);
  if (!status) {
    index_->remove_machine(machine);
    return;
  }
  const std::optional<std::string> bytes = platform::read_file(path);
  if (!bytes) throw std::runtime_error("读不出 " + path);
  IndexedMachine entry{machine, status->mtime, 0, manifest_source(*bytes)};
  for (const IndexedMachine& indexed : index_->machines()) {
    // The hash decides, not the time: a file rewritten with the same bytes costs no replace.
    if (indexed.name == machine && indexed.source == entry.source) return;
  }
  const auto started = std::chrono::steady_clock::now();
  note_("  索引：正在更新电脑 " + machine + " 的文件");
  std::uint64_t records = 0;
  index_->replace_machine(entry, [&](const auto& each) {
    IndexRecord record;
    manifest::ReadOptions options;  // stored manifests passed the strict check on arrival
    const manifest::Reading reading =
        manifest::read_bytes(*bytes, options, [&](manifest::Line& line) {
          record.p = std::move(line.p.text);
          record.n = std::move(line.n.text);
          record.e = std::move(line.e.text);
          record.t = std::move(line.t.text);
          record.s = manifest::whole_number(line.s).value_or(0);
          record.m = manifest::whole_number(line.m).value_or(0);
          each(record);
          ++records;
        });
    // Known only after the read, when records may already have gone to `each`; throwing keeps the
    // callback from ending as if the list were whole.
    if (reading.failure != manifest::Failure::none || reading.machine != machine) {
      throw std::runtime_error("存着的清单读不通：" + path);
    }
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  note_("  索引：电脑 " + machine + " 的 " + std::to_string(records) + " 个文件已可搜索（用时 " +
        took + " 秒）");
}

}  // namespace netserver
