// Inputs the fuzzers once broke on, replayed through the same entry points.
#include <gtest/gtest.h>

#include <filesystem>

#include "docx/package/edits.hpp"
#include "docx/package/validation.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::docx {
namespace {

namespace fs = std::filesystem;

// The outcomes are discarded because refusing an input is fine; what counts is that both calls
// return without crashing.
TEST(FuzzFindings, PackagesReplayCleanly) {
    const fs::path dir = fs::path(KEVRANO_FIXTURES_DIR) / "fuzz" / "zip_package";
    int replayed = 0;
    for (const auto& file : fs::directory_iterator(dir)) {
        const std::string text = test::read_file(file.path());
        const ByteView bytes = base::as_bytes(text);
        const DocxLimits limits = standard_docx_limits(false);
        (void)open_docx_package(bytes, limits);
        // A fresh sink per input keeps output from one file out of the next.
        base::zip::BufferSink sink;
        (void)edit_docx_package(bytes, sink, {}, limits);
        ++replayed;
    }
    // Without this floor an empty fixture folder would pass unnoticed.
    EXPECT_GE(replayed, 2);
}

}  // namespace
}  // namespace kevrano::docx
