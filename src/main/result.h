// Result<T>: a value or a CommandError. Failures travel as values; exceptions stop at the edges.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "main/command_error.h"

namespace quorvel {

template <class T>
class [[nodiscard]] Result {
 public:
  // A value is stored at variant index 0 and an error at index 1, so ok() is an index test.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(CommandError error) : state_(std::in_place_index<1>, std::move(error)) {}
  // An errors::Row becomes a CommandError through make(), so a function can return a row directly
  // as its failure.
  Result(const errors::Row& row) : Result(row.make()) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the value of a failed Result trips the assert in debug builds; callers test ok()
  // first.
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // std::move(result).value() moves the value out, leaving the Result holding a moved-from value.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const CommandError& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  CommandError&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, CommandError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Result<void> carries no value: an empty optional means success, and default construction gives
  // that.
  Result() = default;
  Result(CommandError error) : error_(std::move(error)) {}
  Result(const errors::Row& row) : Result(row.make()) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const CommandError& error() const& {
    assert(!ok());
    return *error_;
  }
  CommandError&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<CommandError> error_;
};

}  // namespace quorvel
