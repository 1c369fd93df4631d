// The PNG/JPEG container probe and the format sniffing of pictures it refuses; the mending of a
// picture that does not close as it should, done twice, changes nothing the second time.
#include <cstdint>
#include <cstdlib>

#include "docx/images.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kevrano::docx::ByteView bytes(data, size);
    const auto probed = kevrano::docx::probe_image_bytes(bytes);
    const std::string format = kevrano::docx::sniff_picture_format(bytes);
    if (probed && format != (probed->mime_type == "image/png" ? "PNG" : "JPEG")) std::abort();
    kevrano::docx::Bytes mended(data, data + size);
    kevrano::docx::mend_picture_bytes(mended);
    const kevrano::docx::Bytes once = mended;
    kevrano::docx::mend_picture_bytes(mended);
    if (mended != once) std::abort();
    if (probed && !kevrano::docx::probe_image_bytes(once)) std::abort();  // what read before still reads
    return 0;
}
