#pragma once
// Memory a finished piece of work freed but the allocator still holds.

namespace kevrano::platform {

// Hands the allocator's free pages back to the system, so that memory a large, finished piece
// of work used (a backup, the start-up checks) no longer counts against the program. Best
// effort; takes a few milliseconds.
void return_freed_memory() noexcept;

}  // namespace kevrano::platform
