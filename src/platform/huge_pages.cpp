#include "platform/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace kevrano::platform {

namespace {

constexpr std::size_t kHugePage = 2'097'152;

}  // namespace

void reserve_with_huge_pages(std::string& text, std::size_t size) {
    if (size < kHugePageWorthy || text.capacity() >= size) {
        text.reserve(size);
        return;
    }
    // One huge page more than asked for, so that the last one the text reaches lies wholly inside
    // the buffer and can be backed as one. The advice covers only whole huge pages inside the
    // buffer: the page in front holds the allocator's header, already touched and so no longer
    // able to become a huge page.
    text.reserve(size + kHugePage);
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + text.capacity()) & ~(kHugePage - 1);
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace kevrano::platform
