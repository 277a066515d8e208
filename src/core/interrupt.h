// Ctrl+C is noticed at safe points of long work, which then unwind by this exception so that
// temporary files are removed and the entry point can print its cancellation line.
#pragma once

namespace core {

struct Interrupted {};

// Throws Interrupted when the user has pressed Ctrl+C.
void check_interrupt();

}  // namespace core
