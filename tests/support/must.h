#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "util/error.h"

namespace velk::testing {

/// An error as a failure shows it: the chain of an `Error`, the rendering of
/// an error that renders itself, else what GoogleTest prints of it.
template <typename E>
std::string describe_error(const E& error) {
  if constexpr (std::is_base_of_v<Error, E>) {
    return error_chain(error);
  } else if constexpr (requires { error.render(); }) {
    return error.render();
  } else {
    return ::testing::PrintToString(error);
  }
}

/// The value, or a failed test (the exception ends it) naming the error chain:
/// for a result used inside an expression, where an ASSERT cannot stand.
template <typename T, typename E>
T must(std::expected<T, E> result) {
  if (!result) {
    ADD_FAILURE() << describe_error(result.error());
    throw std::runtime_error("unexpected error");
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

/// The error, or a failed test when there was none.
template <typename T, typename E>
E must_fail(std::expected<T, E> result) {
  if (result) {
    ADD_FAILURE() << "expected an error";
    throw std::runtime_error("unexpected success");
  }
  return std::move(result.error());
}

}  // namespace velk::testing
