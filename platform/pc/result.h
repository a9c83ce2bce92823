// Results that cannot be dropped: whether a step worked and, when it did not,
// the reason in words a sysop can read. Both types are [[nodiscard]] by
// themselves, so a function that returns one needs no marking of its own and
// a caller that lets the answer fall fails the build. A caller with nothing
// to do about a failure discards it with (void) and a comment saying why.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace pc {

// The reason a step failed, on its way into a Result or an ErrorOr.
struct Failure {
  std::string reason;
};

inline Failure failure(std::string reason) { return Failure{std::move(reason)}; }

// A step that gives nothing back but whether it worked; `return {};` is
// success.
class [[nodiscard]] Result {
 public:
  Result() = default;
  Result(Failure failed) : failed_(true), reason_(std::move(failed.reason)) {}

  explicit operator bool() const { return !failed_; }
  bool failed() const { return failed_; }
  // Empty when the step worked.
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

// A value, or the reason there is none.
template <class T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : value_(std::move(value)) {}
  ErrorOr(Failure failed) : reason_(std::move(failed.reason)) {}
  // A failed step's reason, passed on as this one's.
  ErrorOr(const Result& failed) : reason_(failed.reason()) {}

  explicit operator bool() const { return value_.has_value(); }
  bool failed() const { return !value_; }
  // Only when it worked.
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Empty when it worked.
  const std::string& reason() const { return reason_; }
  // The failure alone, to pass on from a function that returns a Result.
  Result error() const { return failure(reason_); }

 private:
  std::optional<T> value_;
  std::string reason_;
};

}  // namespace pc
