// Result<T>: a value or an error text. The one way operations on the native side report failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct Error {
  std::string message;
};

// The state holds a T at index 0 or an Error at index 1. Calling value() or error() on the other
// alternative throws std::bad_variant_access.
template <class T = std::monostate>
class [[nodiscard]] Result {
 public:
  // Only Result<> can be built empty, and that means success with no value.
  Result() requires std::is_same_v<T, std::monostate> : state_(std::monostate{}) {}
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  // Moves the value out of an rvalue, as in std::move(result).value().
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }
