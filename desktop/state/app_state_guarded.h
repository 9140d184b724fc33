#pragma once
// One part of the application state behind a lock of its own.
//
// Every user takes the lock, copies out or changes what it needs and lets
// the handle go before it takes another part's lock (the one exception,
// history before icons, is the pruning code's and documented there). The
// handle is the only way to reach the value, so a part cannot be read
// without its lock.
//
// Thread safety: lock, try_lock, copy and replace may be called from any
// thread. A Locked handle belongs to the thread that took it.

#include <mutex>
#include <optional>
#include <utility>

namespace tavo {

template <class T>
class Guarded {
 public:
  // The part's value while its lock is held.
  class Locked {
   public:
    Locked(Locked&&) noexcept = default;
    Locked& operator=(Locked&&) noexcept = default;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::unique_lock<std::mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock.
  Locked lock() { return Locked(std::unique_lock(mutex_), &value_); }

  // Nothing when another thread holds the lock (for callers that must not
  // wait, such as a key tap the system is waiting on).
  std::optional<Locked> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Locked(std::move(lock), &value_);
  }

  // A copy of the value, taken under the lock.
  T copy() { return *lock(); }

  // Replaces the whole value under the lock.
  void replace(T value) { *lock() = std::move(value); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace tavo
