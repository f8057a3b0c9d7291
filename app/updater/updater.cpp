/*
 * Runs the daily update check: decides whether it is due, records when it ran, and compares the
 * newest tag at the code host with the built-in version. check_for_updates drives the sequence. It
 * reads the clock from the context and compares it with the timestamp stored in the config, then
 * writes the new timestamp. Next it clears a program moved aside by an earlier update, looks up
 * the newest tag, and hands off to fetch_update when that tag is newer. Tags are split into
 * numeric parts by parse_release_version and compared by is_newer_release, while
 * fetch_latest_version reads the tag list over HTTP.
 */
#include "app/updater/updater.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include <fmt/format.h>

#include "app/commands/cleartemp.h"
#include "app/commands/fetchupdate.h"
#include "client/http.h"
#include "client/http_error.h"
#include "decode/json.h"

namespace velk {

namespace {

// A check runs only when strictly more than a day has passed.
constexpr std::uint64_t kCheckWindowMs = 86'400'001;
// Caps the body of the tag-list reply at 4 MiB.
constexpr std::size_t kTagsReplyLimit = 4 * 1024 * 1024;

// Accepts only text that from_chars consumes entirely. Empty text, trailing characters or a value
// beyond the uint64 range all give nullopt.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> last_checked(const VelkConfig& config) {
  const TomlValue* value = config.get_setting(kUpdateLastCheckedKey);
  // A setting stored as anything but a string counts as never checked, so the check runs.
  if (value == nullptr || value->kind() != TomlValue::Kind::String) return std::nullopt;
  return parse_decimal(value->as_string());
}

}  // namespace

// Strips at most one leading v, so "v1.10.2" gives {1, 10, 2}. An empty part, as in "1..2", "1."
// or "", passes the digit test but fails parse_decimal, so the whole tag is rejected.
std::optional<std::vector<std::uint64_t>> parse_release_version(std::string_view tag) {
  if (tag.starts_with('v')) tag.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  for (;;) {
    const auto dot = tag.find('.');
    const std::string_view part = tag.substr(0, dot);
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    auto number = parse_decimal(part);
    if (!number) return std::nullopt;
    parts.push_back(*number);
    if (dot == std::string_view::npos) return parts;
    tag.remove_prefix(dot + 1);
  }
}

bool is_newer_release(std::string_view tag, std::string_view current) {
  auto theirs = parse_release_version(tag);
  auto ours = parse_release_version(current);
  if (!theirs || !ours) return false;
  const std::size_t n = std::max(theirs->size(), ours->size());
  theirs->resize(n, 0);
  ours->resize(n, 0);
  return *theirs > *ours;
}

std::expected<std::string, CommandError> fetch_latest_version() {
  return fetch_latest_version(UpdateHosts::from_environment());
}

std::expected<std::string, CommandError> fetch_latest_version(const UpdateHosts& hosts) {
  auto url = Url::parse(hosts.api_root + "/repos/traske/velkterm/tags");
  if (!url) return std::unexpected(CommandError::from(url.error()));
  // The address text is taken before url is moved into the request, so the status error can still
  // name it.
  const std::string address = url->display();
  auto client = HttpClient::create();
  auto response = client->request(HttpMethod::Get, std::move(*url))
                      .header("user-agent", "velkterm")
                      .send();
  if (!response) return std::unexpected(CommandError::from(response.error()));
  if (response->status() < 200 || response->status() > 299)
    return std::unexpected(
        CommandError(fmt::format("Version lookup failed with status: {} - for: {}",
                                 status_text(response->status()), address)));
  auto body = response->read_to_end(kTagsReplyLimit);
  if (!body) return std::unexpected(CommandError::from(body.error()));
  auto tags = buffer_json(*body);
  if (!tags) return std::unexpected(CommandError::from(tags.error()));
  if (tags->kind() != BufferedValue::Kind::Array)
    return std::unexpected(CommandError("tags were not an array"));
  // No tags, or a newest tag without a text name, names no release.
  if (tags->as_array().empty()) return std::string();
  // The first array element is taken as the newest tag; the order comes from the reply as
  // received.
  const BufferedValue* name = tags->as_array().front().find("name");
  if (name == nullptr || name->kind() != BufferedValue::Kind::String) return std::string();
  return name->as_string();
}

std::expected<void, CommandError> check_for_updates(VelkConfig& config, bool forced) {
  auto context = UpdateContext::for_running_program();
  if (!context) return std::unexpected(CommandError::from(context.error()));
  return check_for_updates(config, forced, *context);
}

std::expected<void, CommandError> check_for_updates(VelkConfig& config, bool forced,
                                                    const UpdateContext& context) {
  std::ostream& out = *context.out;
  const auto since_epoch = context.now().time_since_epoch();
  // A clock reading before 1970 is refused here, before the cast below turns the count unsigned.
  if (since_epoch.count() < 0) return std::unexpected(CommandError("Time went backwards"));
  const auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());

  // With last=1000 and now_ms=86401000, the difference is exactly 86400000, below the window, so a
  // check exactly one day later still returns early.
  if (!forced) {
    // A stored time in the future wraps to a huge difference, so the check runs.
    if (auto last = last_checked(config); last && now_ms - *last < kCheckWindowMs) return {};
  }

  // The timestamp is stored before any network work, so a failed lookup still counts as the day's
  // check. A failed save is only reported.
  config.insert_setting(std::string(kUpdateLastCheckedKey), TomlValue(std::to_string(now_ms)));
  if (!save_velk_config(config)) out << "Problem saving timestamp\n" << std::flush;

  std::error_code ec;
  // exists with an error_code returns false on error, so a temp directory that cannot be examined
  // skips the clean-up.
  if (std::filesystem::exists(context.paths.moved_aside(), ec)) {
    if (auto cleared = clear_temp(context); !cleared) {
      // Only a permission failure leads to an elevated restart, and the check carries on here once
      // that start succeeds. Other clean-up errors are printed and do not stop the check either.
      if (cleared.error().kind() == IoErrorKind::PermissionDenied) {
        out << "Permission Denied! Restarting with administrator privileges...\n" << std::flush;
        if (auto restarted = restart_elevated("cleartemp", context); !restarted) return restarted;
      } else {
        out << cleared.error().debug() << '\n' << std::flush;
      }
    }
  }

  auto tag = fetch_latest_version(context.hosts);
  if (!tag) return std::unexpected(std::move(tag.error()));
  out << "Checking for updates...\n" << std::flush;
  // An empty tag fails to parse, so "no release named" is reported as up-to-date rather than as an
  // error.
  if (!is_newer_release(*tag, kVelkVersion)) {
    out << "Application is up-to-date!\n" << std::flush;
    return {};
  }
  out << "New version found! " << *tag << '\n' << std::flush;
  return fetch_update(context);
}

}  // namespace velk
