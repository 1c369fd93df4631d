/*
 * Keeps one instance per folder and name by pairing a lock file with a socket. claim takes the
 * lock, replaces the socket file and listens; a launch that finds the lock taken goes through
 * notify_running_instance instead. The sender writes its message, shuts down its writing side and
 * waits for one byte, which receive_launch sends once it has read to the end and decoded. Both
 * sides must pass the same folder and name, since the paths are built from them.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace kevrano::shell {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
// Limits each single wait, not a whole exchange: write_all starts a new wait for every piece it
// sends.
constexpr int kIoTimeoutMs = 2000;
constexpr char kAck = 'k';

std::string system_error(std::string_view what, int error) { return std::string(what) + ": " + std::strerror(error); }

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& folder, std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / (std::string(name) + ".sock")).string();
    // The path needs room for its closing NUL, hence >=: with Linux's 108-byte sun_path, 107 bytes
    // fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path) return std::unexpected("instance socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Message: working folder and arguments, each followed by a NUL byte.
std::string encode(const LaunchMessage& message) {
    std::string out = message.working_folder;
    out.push_back('\0');
    for (const auto& arg : message.args) out.append(arg).push_back('\0');
    return out;
}

// Reverses encode: "/home/a\0x\0" gives the folder "/home/a" and one argument "x". Requiring a
// final NUL rejects a message cut inside a part and guarantees that each find below succeeds.
std::optional<LaunchMessage> decode(std::string_view bytes) {
    if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
    LaunchMessage message;
    bool first = true;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        std::string part(bytes.substr(0, end));
        if (first)
            message.working_folder = std::move(part);
        else
            message.args.push_back(std::move(part));
        first = false;
        bytes.remove_prefix(end + 1);
    }
    return message;
}

// True also when poll reports an error or a hang-up; the send or recv that follows then shows what
// happened. A signal restarts the wait with the full timeout.
bool wait_for(int fd, short events, int timeout_ms = kIoTimeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT)) return false;
        // May take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer shuts down its side, all of it within one deadline: a peer that
// trickles its bytes must not hold the thread (the window's) for longer than that.
std::optional<std::string> read_all(int fd, std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::string out;
    char buffer[4096];
    while (true) {
        // Rounded up, so that a remaining 0.4 ms becomes a wait of 1 ms rather than 0, which would
        // count as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left.count()))) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxMessage) return std::nullopt;
    }
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller and leaves -1, so the destructor closes nothing.
    int release() { return std::exchange(fd, -1); }
};

// `connect_errno` tells the caller whether connecting itself failed, which may be worth a retry,
// or something later did, when it is 0.
std::expected<void, std::string> send_once(const sockaddr_un& address, const std::string& bytes, int& connect_errno) {
    Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (s.fd < 0) return std::unexpected(system_error("socket", errno));
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        connect_errno = errno;
        return std::unexpected(system_error("connect to the running instance", errno));
    }
    connect_errno = 0;
    if (!write_all(s.fd, bytes)) return std::unexpected(std::string("the running instance did not take the launch"));
    ::shutdown(s.fd, SHUT_WR);
    // The receiver answers only after it sees the end of the stream, which the shutdown above
    // brings about; without that, it would read until its budget ran out.
    if (!wait_for(s.fd, POLLIN)) return std::unexpected(std::string("the running instance did not answer"));
    char ack = 0;
    if (::recv(s.fd, &ack, 1, 0) != 1 || ack != kAck)
        return std::unexpected(std::string("the running instance did not confirm the launch"));
    return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> instance_folder(const char* runtime_dir,
                                                                  const std::filesystem::path& temp_dir) {
    if (runtime_dir && runtime_dir[0] == '/') return std::filesystem::path(runtime_dir);
    const std::filesystem::path folder = temp_dir / ("kevrano-" + std::to_string(::getuid()));
    // An existing folder is accepted here whoever made it; the checks below decide whether it may
    // be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_error("mkdir " + folder.string(), errno));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR
    // test even when it leads to a folder.
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(system_error("lstat " + folder.string(), errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return std::unexpected(folder.string() + " is not a private folder of this user");
    return folder;
}

// Leaves -1 in the source, so its destructor neither closes the descriptors nor drops the lock.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)), listen_fd_(std::exchange(other.listen_fd_, -1)) {}

InstanceGuard::~InstanceGuard() {
    // The listener goes first, so that no later launch can get the lock while this one still
    // listens. The socket file stays and is removed by the next claim.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

std::expected<std::optional<InstanceGuard>, std::string> InstanceGuard::claim(const std::filesystem::path& folder,
                                                                              std::string_view name) {
    const std::filesystem::path lock_path = folder / (std::string(name) + ".lock");
    Fd lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (lock.fd < 0) return std::unexpected(system_error("open " + lock_path.string(), errno));
    // LOCK_NB makes a held lock return at once. That case is a normal result, an empty optional,
    // and not an error.
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<InstanceGuard>();
        return std::unexpected(system_error("flock " + lock_path.string(), errno));
    }
    auto address = socket_address(folder, name);
    if (!address) return std::unexpected(address.error());
    // Holding the lock, any socket file left is a dead instance's.
    ::unlink(address->sun_path);
    Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (listener.fd < 0) return std::unexpected(system_error("socket", errno));
    // bind creates the socket file under the umask, so 0077 keeps other users out from the start.
    // The umask belongs to the whole process and is put back right after, with bind's errno saved
    // first.
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    const int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0) return std::unexpected(system_error(std::string("bind ") + address->sun_path, bind_errno));
    if (::listen(listener.fd, 8) != 0) return std::unexpected(system_error("listen", errno));
    // Ownership passes on only here; on every earlier return the Fd objects close what was opened,
    // which also releases the lock.
    return std::optional<InstanceGuard>(InstanceGuard(lock.release(), listener.release()));
}

std::optional<LaunchMessage> InstanceGuard::receive_launch(std::chrono::milliseconds budget) {
    Fd connection{::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
    if (connection.fd < 0) return std::nullopt;
    auto bytes = read_all(connection.fd, budget);
    if (!bytes) return std::nullopt;
    auto message = decode(*bytes);
    // An undecodable message gets no answer, so its sender reports the launch as unconfirmed.
    if (message) write_all(connection.fd, std::string_view(&kAck, 1));
    return message;
}

std::expected<void, std::string> notify_running_instance(const std::filesystem::path& folder, std::string_view name,
                                                         const LaunchMessage& message) {
    auto address = socket_address(folder, name);
    if (!address) return std::unexpected(address.error());
    const std::string bytes = encode(message);
    std::expected<void, std::string> result;
    // The running instance may hold the lock a moment before its socket listens.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int connect_errno = 0;
        result = send_once(*address, bytes, connect_errno);
        // Only a missing socket file or a refused connection is tried again, up to 50 times 100 ms
        // apart, about 5 s. Once connected, a failure is final, so a launch that may have been
        // taken is not sent twice.
        if (result || (connect_errno != ENOENT && connect_errno != ECONNREFUSED)) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return result;
}

}  // namespace kevrano::shell
