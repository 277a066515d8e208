/*
 * Counts open connections under one mutex, in all and by address; each successful take() needs
 * exactly one give_back() with the same address.
 */
#include "netserver/connection_slots.h"

namespace netserver {

ConnectionSlots::ConnectionSlots(std::size_t max_total, std::size_t max_per_address)
    : max_total_(max_total), max_per_address_(max_per_address) {}

bool ConnectionSlots::take(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (total_ >= max_total_) return false;
  // Looked up after the total check, so a full server adds no entry for a newcomer.
  std::size_t& held = per_address_[address];
  if (held >= max_per_address_) return false;
  ++held;
  ++total_;
  return true;
}

void ConnectionSlots::give_back(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto it = per_address_.find(address);
  if (it == per_address_.end()) return;
  if (--it->second == 0) per_address_.erase(it);
  --total_;
}

std::size_t ConnectionSlots::in_use() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace netserver
