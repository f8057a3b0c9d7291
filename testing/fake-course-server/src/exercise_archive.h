#pragma once

// Exercise and submission directories are zipped when a client asks for them,
// so a test may change a scenario's files while the server runs and see the
// checksum change. The archive is deterministic: the same files give the same
// bytes, and so the same checksum, on every request and every run.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace fakeserver {

/// Zips the union of the directories (a later one wins where two hold the same
/// file) with every entry at the archive's root, directory entries included,
/// sorted by path, with fixed times and permissions. Symbolic links are refused.
std::expected<std::string, std::string> zip_directories(
    const std::vector<std::filesystem::path>& dirs);

/// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace fakeserver
