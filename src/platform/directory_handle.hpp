#pragma once
// An opened folder through which its entries are looked at, opened and removed by name.
//
// Working relative to an opened folder, and never following a link when doing so, means
// that a folder swapped for a link after it was checked cannot redirect the walk: opening the
// link as a folder fails, and removing it removes only the link.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::platform {

struct ListFailure {
    bool while_reading = false;  // false: the listing could not start
    std::error_code code;
};

class DirectoryHandle {
public:
    // Opens the folder at `path`; a link as its last component is refused.
    static std::expected<DirectoryHandle, std::error_code> open(const std::filesystem::path& path);

    // The folder itself.
    std::expected<EntryInfo, std::error_code> inspect() const;
    // The entry `name` itself, a link reported as a link.
    std::expected<EntryInfo, std::error_code> inspect_entry(std::string_view name) const;
    // Opens the sub-folder `name`; a link or anything but a folder is refused.
    std::expected<DirectoryHandle, std::error_code> open_directory(std::string_view name) const;
    // The final path of the folder, and of the entry `name` itself (not a link's target).
    std::expected<std::filesystem::path, std::error_code> final_path() const;
    std::expected<std::filesystem::path, std::error_code> entry_final_path(std::string_view name) const;
    // The names of the entries, without "." and "..", in byte order.
    std::expected<std::vector<std::string>, ListFailure> entry_names() const;
    // Removes a non-folder entry (a link goes, its target stays).
    std::expected<void, std::error_code> remove_file(std::string_view name) const;
    // Removes an empty sub-folder.
    std::expected<void, std::error_code> remove_directory(std::string_view name) const;
    // Removes the entry `name` with everything below it. Links inside are removed as links and
    // never entered; what could not be removed yet stays.
    std::expected<void, std::error_code> remove_tree(std::string_view name) const;

private:
    explicit DirectoryHandle(Descriptor descriptor) : descriptor_(std::move(descriptor)) {}

    Descriptor descriptor_;
};

}  // namespace kevrano::platform
