// Ctrl+C is noticed at safe points of long work, which then unwind by this exception so that
// temporary files are removed and the entry point can print its cancellation line.
#pragma once

#include <atomic>

namespace base {

struct Interrupted {};

// Throws Interrupted when the user has pressed Ctrl+C, or when the stop flag of a StopScope
// alive on this thread is set.
void check_interrupt();

// Long work on a thread of its own (the server's page builds) stops at the same safe points
// when its owner asks, without touching the process-wide Ctrl+C flag that other threads see.
class StopScope {
 public:
  explicit StopScope(const std::atomic<bool>& stop);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const std::atomic<bool>* outer_;
};

}  // namespace base
