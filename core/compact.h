#pragma once
// Compact members for records held by the hundred thousand: each has the
// part of std::optional's interface the history uses (`*x`, `x->`, `if (x)`,
// has_value, value, value_or, reset, `= std::nullopt`, `= value`, `==`) and
// converts to the matching std::optional, but takes one machine word.
//
//   OptionalInt64  an integer with its lowest value marking absence
//   Boxed<T>       a value kept behind a pointer, null when absent; copies
//                  copy the value (for rare, larger members)
//   SharedName     an immutable string shared by every copy and, through a
//                  NameTable, by every record that names the same thing

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace tavo {

// Holds every 64-bit value but the lowest, which is read as the one above
// it (both are as far from any real time or row id as a value can be).
class OptionalInt64 {
 public:
  constexpr OptionalInt64() = default;
  constexpr OptionalInt64(std::nullopt_t) {}  // NOLINT: converts like std::optional
  constexpr OptionalInt64(std::int64_t v) : v_(v == kNone ? kNone + 1 : v) {}  // NOLINT
  constexpr OptionalInt64(const std::optional<std::int64_t>& v)  // NOLINT
      : OptionalInt64(v ? OptionalInt64(*v) : OptionalInt64()) {}

  constexpr bool has_value() const { return v_ != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr std::int64_t operator*() const { return v_; }
  std::int64_t value() const {
    if (!has_value()) throw std::bad_optional_access();
    return v_;
  }
  constexpr std::int64_t value_or(std::int64_t fallback) const { return has_value() ? v_ : fallback; }
  constexpr void reset() { v_ = kNone; }
  constexpr operator std::optional<std::int64_t>() const {  // NOLINT
    return has_value() ? std::optional<std::int64_t>(v_) : std::nullopt;
  }

  friend constexpr bool operator==(OptionalInt64 a, OptionalInt64 b) { return a.v_ == b.v_; }
  friend constexpr bool operator==(OptionalInt64 a, std::int64_t b) { return a.has_value() && a.v_ == b; }
  friend constexpr bool operator==(OptionalInt64 a, std::nullopt_t) { return !a.has_value(); }
  friend constexpr bool operator==(OptionalInt64 a, const std::optional<std::int64_t>& b) {
    return b ? a == *b : !a.has_value();
  }

 private:
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
  std::int64_t v_ = kNone;
};

void PrintTo(const OptionalInt64& v, std::ostream* out);

template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}                                        // NOLINT
  Boxed(const T& v) : p_(std::make_unique<T>(v)) {}               // NOLINT
  Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}         // NOLINT
  Boxed(const std::optional<T>& v) : p_(v ? std::make_unique<T>(*v) : nullptr) {}  // NOLINT
  Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this == &other) return *this;
    if (!other.p_) {
      p_.reset();
    } else if (p_) {
      *p_ = *other.p_;
    } else {
      p_ = std::make_unique<T>(*other.p_);
    }
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  const T& value() const {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  T value_or(T fallback) const { return p_ ? *p_ : std::move(fallback); }
  void reset() { p_.reset(); }
  operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }  // NOLINT

  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.p_ == nullptr ? b.p_ == nullptr : b.p_ != nullptr && *a.p_ == *b.p_;
  }
  friend bool operator==(const Boxed& a, const T& b) { return a.p_ != nullptr && *a.p_ == b; }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return a.p_ == nullptr; }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) { return b ? a == *b : a.p_ == nullptr; }

 private:
  std::unique_ptr<T> p_;
};

class SharedName {
 public:
  SharedName() = default;
  SharedName(std::nullopt_t) {}                                              // NOLINT
  SharedName(const char* name) : rep_(new Rep{{1}, std::string(name)}) {}  // NOLINT
  SharedName(std::string name) : rep_(new Rep{{1}, std::move(name)}) {}    // NOLINT
  SharedName(std::optional<std::string> name)                               // NOLINT
      : rep_(name ? new Rep{{1}, std::move(*name)} : nullptr) {}
  explicit SharedName(std::string_view name) : rep_(new Rep{{1}, std::string(name)}) {}

  SharedName(const SharedName& other) noexcept : rep_(other.rep_) { retain(); }
  SharedName(SharedName&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  SharedName& operator=(const SharedName& other) noexcept {
    SharedName copy(other);
    std::swap(rep_, copy.rep_);
    return *this;
  }
  SharedName& operator=(SharedName&& other) noexcept {
    SharedName moved(std::move(other));
    std::swap(rep_, moved.rep_);
    return *this;
  }
  ~SharedName() { release(); }

  bool has_value() const { return rep_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return rep_->name; }
  const std::string* operator->() const { return &rep_->name; }
  const std::string& value() const {
    if (!rep_) throw std::bad_optional_access();
    return rep_->name;
  }
  std::string value_or(std::string_view fallback) const { return std::string(rep_ ? rep_->name : fallback); }
  void reset() { SharedName().swap(*this); }
  void swap(SharedName& other) noexcept { std::swap(rep_, other.rep_); }
  operator std::optional<std::string>() const {  // NOLINT
    return rep_ ? std::optional<std::string>(rep_->name) : std::nullopt;
  }
  // Whether both hold one and the same string (not merely equal ones).
  bool shares_with(const SharedName& other) const { return rep_ != nullptr && rep_ == other.rep_; }

  friend bool operator==(const SharedName& a, const SharedName& b) {
    if (a.rep_ == b.rep_) return true;
    return a.rep_ != nullptr && b.rep_ != nullptr && a.rep_->name == b.rep_->name;
  }
  friend bool operator==(const SharedName& a, std::string_view b) { return a.rep_ != nullptr && a.rep_->name == b; }
  friend bool operator==(const SharedName& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const SharedName& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const SharedName& a, std::nullopt_t) { return a.rep_ == nullptr; }
  friend bool operator==(const SharedName& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : a.rep_ == nullptr;
  }

 private:
  struct Rep {
    std::atomic<std::uint32_t> refs;
    const std::string name;
  };
  void retain() const {
    if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
    rep_ = nullptr;
  }
  Rep* rep_ = nullptr;
};

void PrintTo(const SharedName& v, std::ostream* out);

// Hands out one SharedName per distinct string, so that records naming the
// same application share its name. Holds a reference to each name it made,
// up to kMaxNames of them: past that it forgets them all and starts again
// (names already handed out stay valid; only later ones stop sharing with
// them), so a stream of ever new names cannot grow it without end.
class NameTable {
 public:
  static constexpr std::size_t kMaxNames = 4096;
  SharedName intern(std::string_view name);
  std::size_t size() const { return names_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(const SharedName& n) const { return (*this)(std::string_view(*n)); }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const SharedName& a, const SharedName& b) const { return *a == *b; }
    bool operator()(std::string_view a, const SharedName& b) const { return a == *b; }
    bool operator()(const SharedName& a, std::string_view b) const { return *a == b; }
  };
  std::unordered_set<SharedName, Hash, Equal> names_;
};

}  // namespace tavo
