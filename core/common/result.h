// A small result type shared by the whole core: expected failures (an unreadable file, a
// storage error, bad parameters) are values, never exceptions.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillon {

enum class ErrorCode {
  kInvalidArgument,  // the caller's input is malformed
  kNotFound,         // a record, file or id does not exist
  kPermissionDenied,
  kUnavailable,      // a store or device cannot be used right now
  kIo,               // reading or writing failed
  kInternal,
};

struct Error {
  ErrorCode code = ErrorCode::kInternal;
  std::string message;
};

inline Error invalidArgument(std::string message) {
  return {ErrorCode::kInvalidArgument, std::move(message)};
}
inline Error notFound(std::string message) { return {ErrorCode::kNotFound, std::move(message)}; }
inline Error ioError(std::string message) { return {ErrorCode::kIo, std::move(message)}; }

// Result<T> holds either a value or an Error. Result<void> is spelled Status.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}          // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}      // NOLINT: implicit by design

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

inline Status okStatus() { return Status(); }

}  // namespace quillon

// Unwraps a Result into the local reference `var`, or returns its error from the enclosing
// function (whose own Result or Status takes an Error):
//
//   QUILLON_TRY(visit, requireVisit(store, visitId));
//   return visitToJson(visit);
//
// The Result itself stays alive beside it as `var##Result`, so `var` never dangles.
#define QUILLON_TRY(var, expr)                       \
  auto var##Result = (expr);                         \
  if (!var##Result.ok()) return var##Result.error(); \
  auto& var = *var##Result
