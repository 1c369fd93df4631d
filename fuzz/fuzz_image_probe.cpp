// The PNG/JPEG container probe and the format sniffing of pictures it refuses.
#include <cstdint>
#include <cstdlib>

#include "docx/images.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kevrano::docx::ByteView bytes(data, size);
    const auto probed = kevrano::docx::probe_image_bytes(bytes);
    const std::string format = kevrano::docx::sniff_picture_format(bytes);
    if (probed && format != (probed->mime_type == "image/png" ? "PNG" : "JPEG")) std::abort();
    return 0;
}
