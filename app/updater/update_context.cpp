/*
 * Gathers everything the self-update touches outside itself into one UpdateContext. The two host
 * roots come from environment variables with built-in fallbacks, and the executable's path comes
 * from /proc/self/exe. File renaming, elevated starts and the clock are lambdas over the real
 * system, held as std::function members that tests can replace. for_running_program chains these
 * steps and fails only when the executable's path cannot be read; with_paths builds the rest for
 * any given paths and output stream. Standard output is a stream whose buffer writes straight into
 * the C stdout stream.
 */
#include "app/updater/update_context.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <vector>

#include "app/platform/elevation.h"

namespace velk {

namespace {

constexpr std::string_view kDefaultApiRoot = "https://api.github.com";
constexpr std::string_view kDefaultDownloadRoot = "https://download.velkterm.dev";

// An unset variable and one set to an empty value both yield the fallback.
std::string env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

// Standard output as a stream, through the same C stream that the rest of
// the program prints to. Not std::cout: including <iostream> sets up the
// standard streams and their locale at every start of the program, for the
// one command that writes to a stream.
class StdoutBuffer final : public std::streambuf {
 protected:
  // The buffer never sets a put area, so every single character reaches overflow. An EOF argument
  // carries nothing to write and is reported as success through not_eof.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, stdout) == EOF ? traits_type::eof() : c;
  }
  // Returns the count that fwrite actually wrote, so a short write shows up to the stream as a
  // failure.
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    return static_cast<std::streamsize>(
        std::fwrite(bytes, 1, static_cast<std::size_t>(count), stdout));
  }
  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

// Buffer and stream are function-local statics built on the first call. The buffer is declared
// first, so it is destroyed after the stream that points at it.
std::ostream& standard_output() {
  static StdoutBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace

UpdateHosts UpdateHosts::from_environment() {
  return {env_or("VELK_UPDATE_API_ROOT", kDefaultApiRoot),
          env_or("VELK_UPDATE_DOWNLOAD_ROOT", kDefaultDownloadRoot)};
}

std::filesystem::path UpdatePaths::temp_dir() const { return executable.parent_path() / "tmp"; }

// For an executable at /a/b/velk this is /a/b/tmp/velk.
std::filesystem::path UpdatePaths::moved_aside() const { return temp_dir() / "velk"; }

std::expected<UpdatePaths, IoError> UpdatePaths::of_running_program() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink does not null-terminate and silently truncates to the buffer size, so a result that
    // fills the buffer exactly may have been cut short.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (static_cast<std::size_t>(n) < buffer.size())
      return UpdatePaths{std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)))};
    // Doubles the buffer (4096, then 8192, and so on) and reads the link again until the target
    // fits with room to spare.
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<UpdateContext, IoError> UpdateContext::for_running_program() {
  auto paths = UpdatePaths::of_running_program();
  if (!paths) return std::unexpected(std::move(paths.error()));
  return with_paths(std::move(*paths), UpdateHosts::from_environment(), standard_output());
}

UpdateContext UpdateContext::with_paths(UpdatePaths paths, UpdateHosts hosts, std::ostream& out) {
  UpdateContext context;
  context.hosts = std::move(hosts);
  context.paths = std::move(paths);
  context.out = &out;
  // Passing an error_code makes a failed rename come back as a value instead of an exception.
  context.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
  };
  context.start_elevated = [](std::span<const std::string> argv) { return velk::start_elevated(argv); };
  context.now = [] { return std::chrono::system_clock::now(); };
  return context;
}

std::string_view release_platform_name() {
#if defined(__x86_64__)
  return "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__)
  return "aarch64-unknown-linux-gnu";
#elif defined(__i386__)
  return "i686-unknown-linux-gnu";
#else
#error "no release platform name for this architecture"
#endif
}

std::expected<void, CommandError> restart_elevated(std::string_view subcommand,
                                                   const UpdateContext& context) {
  const std::array<std::string, 7> argv{"powershell", "-Command",    "Start-Process", "velk.exe",
                                        std::string(subcommand), "-Verb", "RunAs"};
  // The argument list goes through the context's start_elevated member, so a test can capture it
  // instead of starting a process.
  if (auto started = context.start_elevated(argv); !started)
    return std::unexpected(CommandError::from(started.error()).context("launch failure"));
  return {};
}

}  // namespace velk
