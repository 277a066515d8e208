// Idle database connections kept for the next call: each call takes one (or makes one) for its
// duration and gives it back, up to a number kept idle.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace netserver {

template <typename Connection>
class ConnectionPool {
 public:
  using Make = std::function<std::unique_ptr<Connection>()>;
  // `reusable` says whether a connection given back may serve another call.
  using Reusable = std::function<bool(Connection&)>;

  ConnectionPool(std::size_t max_idle, Make make, Reusable reusable)
      : max_idle_(max_idle), make_(std::move(make)), reusable_(std::move(reusable)) {}

  class Lease {
   public:
    explicit Lease(ConnectionPool& pool) : pool_(pool) {
      {
        std::lock_guard lock(pool_.mutex_);
        if (!pool_.idle_.empty()) {
          connection_ = std::move(pool_.idle_.back());
          pool_.idle_.pop_back();
        }
      }
      if (!connection_) connection_ = pool_.make_();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (!pool_.reusable_(*connection_)) return;
      std::lock_guard lock(pool_.mutex_);
      if (pool_.idle_.size() < pool_.max_idle_) pool_.idle_.push_back(std::move(connection_));
    }
    Connection& connection() { return *connection_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> connection_;
  };

 private:
  const std::size_t max_idle_;
  const Make make_;
  const Reusable reusable_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace netserver
