// How many connections the server holds at once, in all and from each address, so that a flood
// of idle or trickling connections from one machine cannot starve the others.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace netserver {

class ConnectionSlots {
 public:
  ConnectionSlots(std::size_t max_total, std::size_t max_per_address);

  // Takes a slot for a connection from `address`; false when the server or that address
  // already holds its most (the connection is then closed unanswered).
  bool take(const std::string& address);
  // Gives back a slot that take() handed out.
  void give_back(const std::string& address);

  std::size_t in_use() const;

 private:
  std::size_t max_total_;
  std::size_t max_per_address_;
  mutable std::mutex mutex_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> per_address_;  // only addresses holding a slot
};

}  // namespace netserver
