/*
 * Turns a pending platform interrupt request into an Interrupted exception.
 */
#include "core/interrupt.h"

#include "platform/platform.h"

namespace core {

void check_interrupt() {
  if (platform::interrupt_requested()) throw Interrupted{};
}

}  // namespace core
