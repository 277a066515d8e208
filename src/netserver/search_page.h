// The search page of every stored manifest, built by the page builder in the background and
// kept gzip-compressed in memory. A change starts a rebuild after a quiet spell, so a burst of
// uploads costs one build; the page in use stays until the next one is complete.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace netserver {

struct BuiltPage {
  std::string gzip;   // the page as one gzip member
  std::uint64_t plain_size = 0;  // bytes of the page inflated
  std::string etag;   // quoted, changes with the content
  std::uint64_t version = 0;  // counts builds, 1 for the first
};

class SearchPage {
 public:
  // Builds from the manifests in `manifests_dir` into `page_dir`; every build outcome goes to
  // `log`. The first build starts at once.
  SearchPage(std::string manifests_dir, std::string page_dir, std::chrono::milliseconds quiet,
             std::function<void(const std::string&)> log);
  ~SearchPage();
  SearchPage(const SearchPage&) = delete;
  SearchPage& operator=(const SearchPage&) = delete;

  // A manifest changed: rebuild once no further change came for the quiet spell.
  void changed();
  // The page to serve; null until a build succeeded (no manifest yet).
  std::shared_ptr<const BuiltPage> current() const;
  // Blocks until no change waits for a build and none is running (for tests and benchmarks).
  void wait_idle();
  // Stops the builder: a build that is running is left unfinished at its next safe point (the
  // page in use stays as it is), and none starts after it. The destructor calls it.
  void stop();

 private:
  void run();
  void build();

  std::string manifests_dir_;
  std::string page_dir_;
  std::chrono::milliseconds quiet_;
  std::function<void(const std::string&)> log_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool pending_ = true;   // a change not yet built
  bool building_ = false;
  bool stopping_ = false;
  std::atomic<bool> stop_build_{false};  // read by a running build at its safe points
  std::chrono::steady_clock::time_point last_change_;
  std::shared_ptr<const BuiltPage> page_;
  std::uint64_t builds_ = 0;
  std::thread thread_;  // last, so it starts after everything it uses
};

}  // namespace netserver
