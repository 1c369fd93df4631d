#pragma once
// Work that may wait for whatever else the machine has to do.

namespace kevrano::platform {

// The calling thread (only it) runs at the lowest priority from now on. Best effort: a system
// that refuses leaves it as it was.
void lower_current_thread_priority() noexcept;

}  // namespace kevrano::platform
