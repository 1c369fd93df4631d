#pragma once
// A data root of its own with an open database, for the whole run of one benchmark file, and
// the plain reads and flushed writes the floors are made of.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/commands.hpp"
#include "api/state.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"

namespace kevrano::bench {

struct DataRootFixture {
    std::filesystem::path dir;
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;

    DataRootFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kevrano-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        auto opened = db::initialize_database(dir / "root", "0.0.0");
        if (!opened) std::abort();
        pool = opened->pool;
        env.state = std::make_shared<api::AppState>(opened->paths.root, "0.0.0",
                                                    api::OpenDatabase{opened->paths, opened->pool});
    }
    ~DataRootFixture() {
        pool->close();
        std::filesystem::remove_all(dir);
    }
};

// One read into a buffer of the file's size, as a plain program would read it.
inline std::string read_whole(const std::filesystem::path& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void write_synced(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

}  // namespace kevrano::bench
