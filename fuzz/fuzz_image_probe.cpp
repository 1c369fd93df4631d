// The PNG/JPEG container probe.
#include <cstdint>

#include "docx/images.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kevrano::docx::probe_image_bytes(kevrano::docx::ByteView(data, size));
    return 0;
}
