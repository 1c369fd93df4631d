#include "platform/directory_handle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/stat_entry.hpp"

namespace kevrano::platform {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code last_error() { return {errno, std::generic_category()}; }

// One plain entry name: anything that could climb or descend is refused before the system
// sees it.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::expected<std::string, std::error_code> checked_name(std::string_view name) {
    if (!plain_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return std::string(name);
}

std::expected<void, std::error_code> unlink_entry(int folder, std::string_view name, int flags) {
    auto checked = checked_name(name);
    if (!checked) return std::unexpected(checked.error());
    if (::unlinkat(folder, checked->c_str(), flags) != 0) return std::unexpected(last_error());
    return {};
}

struct CloseStream {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

}  // namespace

std::expected<DirectoryHandle, std::error_code> DirectoryHandle::open(const std::filesystem::path& path) {
    Descriptor folder(::open(path.c_str(), kOpenFolder));
    if (!folder.valid()) return std::unexpected(last_error());
    return DirectoryHandle(std::move(folder));
}

std::expected<EntryInfo, std::error_code> DirectoryHandle::inspect() const {
    return inspect_entry_at(descriptor_.get(), "");
}

std::expected<EntryInfo, std::error_code> DirectoryHandle::inspect_entry(std::string_view name) const {
    auto checked = checked_name(name);
    if (!checked) return std::unexpected(checked.error());
    return inspect_entry_at(descriptor_.get(), checked->c_str());
}

std::expected<DirectoryHandle, std::error_code> DirectoryHandle::open_directory(std::string_view name) const {
    auto checked = checked_name(name);
    if (!checked) return std::unexpected(checked.error());
    Descriptor folder(::openat(descriptor_.get(), checked->c_str(), kOpenFolder));
    if (!folder.valid()) return std::unexpected(last_error());
    return DirectoryHandle(std::move(folder));
}

std::expected<std::filesystem::path, std::error_code> DirectoryHandle::final_path() const {
    return final_path_of_descriptor(descriptor_.get());
}

std::expected<std::filesystem::path, std::error_code> DirectoryHandle::entry_final_path(std::string_view name) const {
    auto checked = checked_name(name);
    if (!checked) return std::unexpected(checked.error());
    Descriptor entry(::openat(descriptor_.get(), checked->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) return std::unexpected(last_error());
    return final_path_of_descriptor(entry.get());
}

std::expected<std::vector<std::string>, ListFailure> DirectoryHandle::entry_names() const {
    // The stream gets a descriptor of its own, so closing it leaves this handle open.
    const int copy = ::openat(descriptor_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::unexpected(ListFailure{false, last_error()});
    std::unique_ptr<DIR, CloseStream> stream(::fdopendir(copy));
    if (!stream) {
        const std::error_code error = last_error();
        ::close(copy);
        return std::unexpected(ListFailure{false, error});
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(ListFailure{true, last_error()});
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<void, std::error_code> DirectoryHandle::remove_file(std::string_view name) const {
    return unlink_entry(descriptor_.get(), name, 0);
}

std::expected<void, std::error_code> DirectoryHandle::remove_directory(std::string_view name) const {
    return unlink_entry(descriptor_.get(), name, AT_REMOVEDIR);
}

std::expected<void, std::error_code> DirectoryHandle::remove_tree(std::string_view name) const {
    auto entry = inspect_entry(name);
    if (!entry) return std::unexpected(entry.error());
    if (entry->kind != EntryKind::directory) return remove_file(name);
    auto child = open_directory(name);
    if (!child) return std::unexpected(child.error());
    auto names = child->entry_names();
    if (!names) return std::unexpected(names.error().code);
    for (const auto& inner : *names) {
        if (auto removed = child->remove_tree(inner); !removed) return removed;
    }
    return remove_directory(name);
}

}  // namespace kevrano::platform
