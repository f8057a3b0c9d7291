/*
 * Updates the downloaded exercises of a target directory and, when that fails because a file could
 * not be created, starts an elevated copy of the program to retry. The two processes share only a
 * hand-over file in the projects directory. The first process writes the target path into it
 * before launching `cmd`, `powershell` and `Start-Process`. The elevated copy's
 * `elevatedupdate_command` takes the file, deleting it, runs the same `update_exercises_in` and
 * waits for Enter. The file must therefore exist before the launch, and each file can be taken
 * once.
 */
#include "app/commands/update.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/platform/elevation.h"
#include "util/file.h"
#include "util/regular_file.h"
#include "util/temp_file.h"
#include "util/text.h"
#include "velkit/exercise_update.h"

namespace velk {

namespace {

// The text matched case-sensitively, as a substring, in the error's message and in each of its
// causes.
constexpr std::string_view kFailedCreate = "Failed to create file";

}  // namespace

// A substring anywhere counts, so a cause such as "Failed to create file: …" still selects the
// elevated retry.
bool mentions_failed_file_creation(const CommandError& error) {
  if (error.message().find(kFailedCreate) != std::string::npos) return true;
  for (const auto& cause : error.causes())
    if (cause.find(kFailedCreate) != std::string::npos) return true;
  return false;
}

std::expected<void, CommandError> write_handover(const std::filesystem::path& dir,
                                                 std::string_view text) {
  // Written beside its target and renamed over it, so that a reader never
  // sees half a path and nobody else can read it meanwhile.
  auto temp = create_named_temp_file_in(dir);
  if (!temp) return std::unexpected(CommandError::from(temp.error()));
  if (auto written = temp->file().write_all(text); !written)
    return std::unexpected(CommandError::from(written.error()));
  // `persist` consumes the temporary file, hence the move; on failure the error is returned as it
  // comes.
  auto persisted = std::move(*temp).persist(dir / kHandoverFileName);
  if (!persisted) return std::unexpected(CommandError::from(persisted.error()));
  return {};
}

std::expected<std::string, CommandError> take_handover(const std::filesystem::path& dir) {
  const auto path = dir / kHandoverFileName;
  // With `O_NOFOLLOW` the open fails if the hand-over path's last component is a symbolic link,
  // instead of reading wherever it points.
  auto opened = open_regular_file(path, O_RDONLY | O_NOFOLLOW);
  if (!opened) return std::unexpected(CommandError::from(opened.error()));
  File file = std::move(*opened);
  // Gone before it is read: a second reader cannot take the same hand-over.
  if (::unlink(path.c_str()) != 0)
    return std::unexpected(CommandError::from(IoError::last_os_error()));
  // Reads in 4096-byte chunks until `read` reports 0 bytes, the end of the file, appending exactly
  // the count read each time.
  std::string text;
  std::array<char, 4096> buffer{};
  while (true) {
    auto read = file.read(buffer);
    if (!read) return std::unexpected(CommandError::from(read.error()));
    if (*read == 0) break;
    text.append(buffer.data(), *read);
  }
  // Checked only once the whole text is in, since a chunk boundary can split a multi-byte
  // character; the file is already deleted either way.
  if (!is_valid_utf8(text))
    return std::unexpected(CommandError::from(
        IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")));
  return text;
}

std::expected<void, CommandError> restart_elevated_after(
    TerminalIo& io, const std::filesystem::path& projects_dir, std::string_view handover,
    std::string_view subcommand, CommandError error, const ElevatedStarter& start) {
  // Any other error comes back unchanged and nothing is printed.
  if (!mentions_failed_file_creation(error)) return std::unexpected(std::move(error));
  if (auto printed =
          io.print_line("Starting new cmd with administrator privileges...", OutputStyle::Plain);
      !printed)
    return printed;
  if (auto written = write_handover(projects_dir, handover); !written) {
    // The hand-over's own failure alone would hide what went wrong first.
    (void)io.print_line(error.render(), OutputStyle::Red);
    return written;
  }
  // `cmd /C` runs PowerShell, whose `Start-Process … -Verb RunAs` starts the program with
  // `subcommand` as its only argument, with elevation.
  const std::array<std::string, 9> argv{"cmd",
                                        "/C",
                                        "powershell",
                                        "-Command",
                                        "Start-Process",
                                        "velk.exe",
                                        std::string(subcommand),
                                        "-Verb",
                                        "RunAs"};
  auto started = start(argv);
  // Success means only that the launch went through; this process never sees the elevated copy's
  // result.
  if (started) return {};
  // Nobody will read the hand-over now; the user still learns what failed first.
  std::error_code ignored;
  // The `error_code` overload keeps a missing file or a failed removal from throwing.
  std::filesystem::remove(projects_dir / kHandoverFileName, ignored);
  (void)io.print_line(sanitize_terminal_text(error.render(), true), OutputStyle::Red);
  return std::unexpected(CommandError::from(started.error()).context("launch failure"));
}

std::expected<std::string, CommandError> update_exercises_in(std::string_view target,
                                                             CliClient& client) {
  // In test mode nothing is touched, yet the success message still comes back.
  if (!client.testmode()) {
    auto updated = update_exercises(client.client(), std::filesystem::path(target));
    if (!updated) return std::unexpected(CommandError::from(updated.error()));
  }
  return "Exercises updated succesfully to " + std::string(target);
}

std::expected<void, CommandError> update_command(TerminalIo& io, CliClient& client, bool currentdir,
                                                 VelkConfig& config) {
  // Without a stored login the command stops before the target is even decided.
  if (auto loaded = client.load_login(config); !loaded) return loaded;
  std::filesystem::path target;
  if (currentdir) {
    std::error_code failure;
    target = std::filesystem::current_path(failure);
    if (failure) return std::unexpected(CommandError::from(IoError::from_errno(failure.value())));
  } else {
    target = config.get_projects_dir();
  }
  // On POSIX `native()` is the path's bytes; the same text is the update target and the hand-over
  // content.
  const std::string& text = target.native();
  if (!is_valid_utf8(text)) return std::unexpected(CommandError("invalid path"));

  auto updated = update_exercises_in(text, client);
  if (!updated)
    return restart_elevated_after(io, config.get_projects_dir(), text, "elevatedupdate",
                                  std::move(updated.error()), start_elevated);
  // The leading newline sets the green message apart; the empty `print_line` then ends its line.
  if (auto printed = io.print_text("\n" + *updated, OutputStyle::Green); !printed) return printed;
  return io.print_line("", OutputStyle::Plain);
}

std::expected<void, IoError> wait_for_enter_key() {
  if (std::fputs("Press any enter to continue...", stdout) == EOF || std::fflush(stdout) != 0)
    return std::unexpected(IoError::last_os_error());
  char byte = 0;
  while (true) {
    auto got = ::read(STDIN_FILENO, &byte, 1);
    // `read` returning 0 means end of input, so a closed stdin ends the wait instead of looping;
    // only `EINTR` retries.
    if (got >= 0) return {};  // a byte, or no more input to wait for
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

std::expected<void, CommandError> elevatedupdate_command(TerminalIo& io, CliClient& client,
                                                         VelkConfig& config) {
  // Needs the file written by `restart_elevated_after`; a second run finds it gone and fails on
  // the open.
  auto target = take_handover(config.get_projects_dir());
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto printed = io.print_line("", OutputStyle::Plain); !printed) return printed;
  auto updated = update_exercises_in(*target, client);
  if (!updated) return std::unexpected(std::move(updated.error()));
  if (auto printed = io.print_line(*updated, OutputStyle::Green); !printed) return printed;
  // Reached only after a successful update; every failure above returns without waiting.
  if (auto waited = wait_for_enter_key(); !waited)
    return std::unexpected(CommandError::from(waited.error()));
  return {};
}

}  // namespace velk
