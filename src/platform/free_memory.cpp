#include "platform/free_memory.hpp"

#include <malloc.h>

namespace kevrano::platform {

void return_freed_memory() noexcept {
    // Every arena's free pages, not only the top of the main heap: the work ran on pool threads.
    (void)malloc_trim(0);
}

}  // namespace kevrano::platform
