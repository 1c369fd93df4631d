#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/painting.hpp"

namespace kevrano::shell {
namespace {

TEST(WebPainting, OnlyARenderNodeCountsAsAGpu) {
    const auto root = std::filesystem::path(::testing::TempDir()) / "kevrano-dri";
    struct Case {
        std::vector<std::string> entries;
        bool gpu;
    };
    // A card node alone is the display (or a virtual one) without a GPU to render on.
    const std::vector<Case> cases = {{{}, false}, {{"card0"}, false}, {{"card0", "renderD128"}, true}, {{"by-path"}, false}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (const auto& name : c.entries) std::ofstream(root / name).put('x');
        EXPECT_EQ(has_gpu_render_node(root), c.gpu) << (c.entries.empty() ? "empty" : c.entries.back());
    }
    std::filesystem::remove_all(root);
    EXPECT_FALSE(has_gpu_render_node(root)) << "no /dev/dri at all";
}

}  // namespace
}  // namespace kevrano::shell
