#include "platform/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kevrano::platform {
namespace {

constexpr std::uintptr_t kHugePage = 2'097'152;

// The flags of the mapping that holds `address`, as /proc/self/smaps shows them.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        if (std::istringstream(line) >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line + " ";
        }
    }
    return "";
}

bool advised(const void* address) { return mapping_flags(address).find(" hg ") != std::string::npos; }

TEST(HugePages, ALargeTextIsAdvisedFromItsFirstToItsLastHugePageAndNothingAround) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    const std::size_t size = 3 * kHugePage + 12'345;
    std::string text = "kept";
    reserve_with_huge_pages(text, size);
    EXPECT_EQ(text, "kept");
    ASSERT_GE(text.capacity(), size);
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    // The head shares its page with the allocator's header.
    EXPECT_FALSE(advised(text.data()));
    EXPECT_TRUE(advised(reinterpret_cast<const void*>(first)));
    // The huge page that holds the last character the text was asked room for.
    EXPECT_TRUE(advised(text.data() + size - 1));
}

}  // namespace
}  // namespace kevrano::platform
