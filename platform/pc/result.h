// Results that cannot be dropped: whether a step worked and, when it did not,
// the reason in words a sysop can read. Both types are [[nodiscard]] by
// themselves, so a function that returns one needs no marking of its own and
// a caller that lets the answer fall fails the build. A caller with nothing
// to do about a failure discards it with (void) and a comment saying why.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pc {

// The reason a step failed, on its way into a Result or an ErrorOr.
struct Failure {
  std::string reason;
};

inline Failure failure(std::string reason) { return Failure{std::move(reason)}; }

// A step that gives nothing back but whether it worked.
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
  ErrorOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(Failure failed) : state_(std::in_place_index<1>, std::move(failed.reason)) {}
  // A failed step's reason, passed on as this one's.
  ErrorOr(Result failed) : state_(std::in_place_index<1>, failed.reason()) {}

  explicit operator bool() const { return state_.index() == 0; }
  bool failed() const { return state_.index() != 0; }
  // Only when it worked.
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only when it failed.
  const std::string& reason() const { return std::get<1>(state_); }
  // The failure alone, to pass on from a function that returns a Result.
  Result error() const { return failure(reason()); }

 private:
  std::variant<T, std::string> state_;
};

}  // namespace pc
