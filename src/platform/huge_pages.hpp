#pragma once
// Large fresh buffers: on a first touch each 4 KiB page costs a fault and a zero-fill, which for
// answers of tens of MiB takes longer than filling them.
#include <cstddef>
#include <string>

namespace kevrano::platform {

// Buffers from this size on are worth huge pages.
inline constexpr std::size_t kHugePageWorthy = 4'194'304;

// Reserves room for `size` characters in `text`; a large reservation is asked to be backed by
// huge pages, so its first touch costs a few dozen faults instead of thousands. Only advice:
// where the system gives no huge pages the buffer is an ordinary one.
void reserve_with_huge_pages(std::string& text, std::size_t size);

}  // namespace kevrano::platform
