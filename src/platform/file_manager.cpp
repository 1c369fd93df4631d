#include "platform/file_manager.hpp"

namespace kevrano::platform {

namespace {

bool kept_in_uri(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(const std::filesystem::path& absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolute_path.native()) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_in_uri(c)) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 0x0F]);
        }
    }
    return uri;
}

ProgramCall open_location_call(const std::filesystem::path& opener, const std::filesystem::path& location) {
    return ProgramCall{opener, {location.string()}};
}

ProgramCall show_item_call(const std::filesystem::path& gdbus, const std::filesystem::path& file) {
    // Both values are written as GVariant text, so gdbus reads them the same way whether or
    // not the file manager lets it look up the method's signature.
    return ProgramCall{gdbus,
                       {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                        "['" + file_uri(file) + "']", "''"}};
}

}  // namespace kevrano::platform
