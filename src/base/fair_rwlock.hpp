#pragma once
// A reader/writer lock that grants requests strictly in arrival order: a waiting
// exclusive request holds back every request that arrives after it, so a steady
// stream of readers cannot starve a writer. Waiting blocks the calling thread.
//
// Guards own their grant: each keeps the lock alive, may be moved to another thread
// or stored, and releases on destruction or reset().
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kevrano::base {

class FairRwLock;

enum class LockMode { shared, exclusive };

template <LockMode Mode>
class RwGuard {
public:
    RwGuard() noexcept = default;  // holds nothing
    RwGuard(RwGuard&& other) noexcept;
    RwGuard& operator=(RwGuard&& other) noexcept;  // releases what this held before
    RwGuard(const RwGuard&) = delete;
    RwGuard& operator=(const RwGuard&) = delete;
    ~RwGuard();

    void reset() noexcept;
    bool owns_lock() const noexcept;
    explicit operator bool() const noexcept { return owns_lock(); }

private:
    friend class FairRwLock;
    explicit RwGuard(std::shared_ptr<FairRwLock> lock) noexcept;

    std::shared_ptr<FairRwLock> lock_;
};

using SharedGuard = RwGuard<LockMode::shared>;
using ExclusiveGuard = RwGuard<LockMode::exclusive>;

class FairRwLock : public std::enable_shared_from_this<FairRwLock> {
public:
    static std::shared_ptr<FairRwLock> create();

    SharedGuard lock_shared();
    ExclusiveGuard lock_exclusive();
    // Granted only when nobody is waiting and the lock is free for this mode.
    std::optional<SharedGuard> try_lock_shared();
    std::optional<ExclusiveGuard> try_lock_exclusive();
    // Requests waiting for their turn, for diagnostics and tests.
    std::size_t waiting() const;

private:
    template <LockMode>
    friend class RwGuard;

    FairRwLock() = default;

    void acquire(LockMode mode);
    bool try_acquire(LockMode mode);
    void release(LockMode mode) noexcept;
    bool free_for(LockMode mode) const;
    void grant(LockMode mode);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ticket_ = 0;  // handed to the next request
    std::uint64_t serving_ = 0;      // the only ticket that may be granted now
    std::size_t shared_holders_ = 0;
    bool exclusive_held_ = false;
};

}  // namespace kevrano::base
