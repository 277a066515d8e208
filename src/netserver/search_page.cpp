#include "netserver/search_page.h"

#include <exception>

#include "base/interrupt.h"
#include "page/collect.h"
#include "page/pack.h"
#include "page/page.h"
#include "platform/crypto.h"
#include "platform/platform.h"

namespace netserver {
namespace {

// The page file read in pieces into the compressor, so it never sits in memory uncompressed.
std::string gzip_file(const std::string& path, std::uint64_t& plain_size) {
  platform::InputFile file;
  if (!file.open(path)) throw std::runtime_error("读不出刚生成的搜索页：" + path);
  offline::GzipWriter gzip(/*level=*/6);
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const std::optional<std::size_t> got = file.read(buffer.data(), buffer.size());
    if (!got) throw std::runtime_error("读不出刚生成的搜索页：" + path);
    if (*got == 0) break;
    plain_size += *got;
    gzip.write(std::string_view(buffer.data(), *got));
  }
  return gzip.finish();
}

std::string etag_of(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  const platform::Sha256Digest digest = platform::sha256(bytes);
  std::string tag = "\"";
  for (std::size_t i = 0; i < 16; ++i) {
    tag += HEX[digest[i] >> 4];
    tag += HEX[digest[i] & 15];
  }
  return tag + "\"";
}

}  // namespace

SearchPage::SearchPage(std::string manifests_dir, std::string page_dir,
                       std::chrono::milliseconds quiet,
                       std::function<void(const std::string&)> log)
    : manifests_dir_(std::move(manifests_dir)),
      page_dir_(std::move(page_dir)),
      quiet_(quiet),
      log_(std::move(log)),
      thread_([this] { run(); }) {}

SearchPage::~SearchPage() { stop(); }

void SearchPage::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_build_ = true;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SearchPage::changed() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    last_change_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

std::shared_ptr<const BuiltPage> SearchPage::current() const {
  std::lock_guard lock(mutex_);
  return page_;
}

void SearchPage::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (!pending_ && !building_) || stopping_; });
}

void SearchPage::run() {
  const base::StopScope stoppable(stop_build_);
  std::unique_lock lock(mutex_);
  bool first = true;
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) break;
    // The quiet spell starts again with every change, so a steady stream of uploads is built
    // at most once per spell after the stream pauses. The page at start-up is built at once.
    while (!first && !stopping_) {
      const auto due = last_change_ + quiet_;
      if (std::chrono::steady_clock::now() >= due) break;
      wake_.wait_until(lock, due);
    }
    if (stopping_) break;
    first = false;
    pending_ = false;
    building_ = true;
    lock.unlock();
    build();
    lock.lock();
    building_ = false;
    idle_.notify_all();
  }
  idle_.notify_all();
}

void SearchPage::build() {
  // A new server has nothing to build from; that is no failure worth a line that reads as one.
  if (offline::collect_manifests(manifests_dir_, std::nullopt).empty()) {
    log_("  还没有电脑上传清单：收到第一份后生成搜索页");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  log_("  正在重建搜索页 …");
  try {
    offline::PageRequest request;
    request.inbox_dir = manifests_dir_;
    request.out_dir = page_dir_;
    request.note = log_;
    // The offline page takes the first machine of its data for the one it is opened on; a
    // browser reaching the server sits on none of them, so every result names its machine.
    request.local = offline::LocalMachine::none;
    const std::string path = offline::build_offline_html(request);
    auto page = std::make_shared<BuiltPage>();
    page->gzip = gzip_file(path, page->plain_size);
    page->etag = etag_of(page->gzip);
    const double sec =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    {
      std::lock_guard lock(mutex_);
      page->version = ++builds_;
      page_ = page;
    }
    log_("  搜索页已更新（压缩后 " + std::to_string(page->gzip.size() / 1024) + " KB，用时 " +
         std::to_string(static_cast<long long>(sec * 1000)) + " 毫秒）");
  } catch (const std::exception& e) {
    log_(std::string("  搜索页没有更新：") + e.what());
  } catch (const base::Interrupted&) {
    log_("  搜索页的重建停在半途：服务器正在停止（下次启动时重建）");
  }
}

}  // namespace netserver
