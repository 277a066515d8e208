/*
 * Polls two stop requests, the process-wide one and a per-thread flag pointer, which nested scopes
 * replace and then restore in reverse order.
 */
#include "base/interrupt.h"

#include "platform/platform.h"

namespace base {
namespace {

thread_local const std::atomic<bool>* stop_flag = nullptr;

}  // namespace

void check_interrupt() {
  if (platform::interrupt_requested() || (stop_flag && stop_flag->load())) throw Interrupted{};
}

StopScope::StopScope(const std::atomic<bool>& stop) : outer_(stop_flag) { stop_flag = &stop; }

StopScope::~StopScope() { stop_flag = outer_; }

}  // namespace base
