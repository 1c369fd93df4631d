#include "base/fair_rwlock.hpp"

#include <utility>

namespace kevrano::base {

template <LockMode Mode>
RwGuard<Mode>::RwGuard(std::shared_ptr<FairRwLock> lock) noexcept : lock_(std::move(lock)) {}

template <LockMode Mode>
RwGuard<Mode>::RwGuard(RwGuard&& other) noexcept : lock_(std::move(other.lock_)) {}

template <LockMode Mode>
RwGuard<Mode>& RwGuard<Mode>::operator=(RwGuard&& other) noexcept {
    if (this != &other) {
        reset();
        lock_ = std::move(other.lock_);
    }
    return *this;
}

template <LockMode Mode>
RwGuard<Mode>::~RwGuard() {
    reset();
}

template <LockMode Mode>
void RwGuard<Mode>::reset() noexcept {
    if (auto lock = std::exchange(lock_, nullptr)) lock->release(Mode);
}

template <LockMode Mode>
bool RwGuard<Mode>::owns_lock() const noexcept {
    return lock_ != nullptr;
}

template class RwGuard<LockMode::shared>;
template class RwGuard<LockMode::exclusive>;

std::shared_ptr<FairRwLock> FairRwLock::create() { return std::shared_ptr<FairRwLock>(new FairRwLock()); }

SharedGuard FairRwLock::lock_shared() {
    auto self = shared_from_this();
    acquire(LockMode::shared);
    return SharedGuard(std::move(self));
}

ExclusiveGuard FairRwLock::lock_exclusive() {
    auto self = shared_from_this();
    acquire(LockMode::exclusive);
    return ExclusiveGuard(std::move(self));
}

std::optional<SharedGuard> FairRwLock::try_lock_shared() {
    auto self = shared_from_this();
    if (!try_acquire(LockMode::shared)) return std::nullopt;
    return SharedGuard(std::move(self));
}

std::optional<ExclusiveGuard> FairRwLock::try_lock_exclusive() {
    auto self = shared_from_this();
    if (!try_acquire(LockMode::exclusive)) return std::nullopt;
    return ExclusiveGuard(std::move(self));
}

std::size_t FairRwLock::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(next_ticket_ - serving_);
}

void FairRwLock::acquire(LockMode mode) {
    std::unique_lock lock(mutex_);
    const auto ticket = next_ticket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && free_for(mode); });
    grant(mode);
    // The next in line may be a shared request that can join this one.
    if (serving_ != next_ticket_) changed_.notify_all();
}

bool FairRwLock::try_acquire(LockMode mode) {
    std::lock_guard lock(mutex_);
    if (serving_ != next_ticket_ || !free_for(mode)) return false;
    ++next_ticket_;
    grant(mode);
    return true;
}

void FairRwLock::release(LockMode mode) noexcept {
    std::lock_guard lock(mutex_);
    if (mode == LockMode::exclusive) {
        exclusive_held_ = false;
    } else {
        --shared_holders_;
    }
    changed_.notify_all();
}

bool FairRwLock::free_for(LockMode mode) const {
    if (mode == LockMode::exclusive) return !exclusive_held_ && shared_holders_ == 0;
    return !exclusive_held_;
}

void FairRwLock::grant(LockMode mode) {
    ++serving_;
    if (mode == LockMode::exclusive) {
        exclusive_held_ = true;
    } else {
        ++shared_holders_;
    }
}

}  // namespace kevrano::base
