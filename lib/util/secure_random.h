#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "util/io_error.h"

namespace velk {

/// Fills `out` from the operating system's cryptographically strong random
/// source. Fails only when the system offers none.
std::expected<void, IoError> fill_secure_random(std::span<unsigned char> out);

/// `length` characters drawn uniformly and independently from A-Z, a-z and
/// 0-9 (in that order of the alphabet) with `fill_secure_random`.
std::expected<std::string, IoError> secure_random_alphanumeric(std::size_t length);

}  // namespace velk
