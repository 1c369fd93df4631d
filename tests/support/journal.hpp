#pragma once
// An ordered record of events written from several threads, and a wait for queued lock requests.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fair_rwlock.hpp"

namespace kevrano::test {

class Journal {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Spins until `count` requests are queued on the lock, so a test knows a request really waits.
inline void wait_until_waiting(const base::FairRwLock& lock, std::size_t count) {
    while (lock.waiting() != count) std::this_thread::yield();
}

}  // namespace kevrano::test
