// The course service API version 8 as the fake serves it from its scenario.

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <fstream>
#include <unordered_map>

#include "exercise_archive.h"
#include "service_records.h"
#include "state.h"

namespace fakeserver {
namespace fs = std::filesystem;

// Looks up a header by a name the caller has already lower-cased; a missing header and an empty
// one both give an empty string, which callers treat as absent.
std::string Incoming::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

// Every error body has the same shape, {"error": message}, with the HTTP status kept beside it in
// the reply.
Reply error_reply(int status, std::string_view message) {
  return Reply{status, Json::object({{"error", Json::string(std::string(message))}}).dump()};
}

Json parts_json(const std::vector<Part>& parts) {
  Json out = Json::array();
  for (const auto& p : parts) {
    Json j = Json::object({{"name", Json::string(p.name)},
                           {"filename", Json::string(p.filename)},
                           {"content_type", Json::string(p.content_type)},
                           {"size", Json::integer(static_cast<std::int64_t>(p.content.size()))}});
    // Only fields without a file name echo their content as "value"; uploaded files are reported
    // by name, type and byte size alone.
    if (p.filename.empty()) j.set("value", Json::string(p.content));
    out.push(std::move(j));
  }
  return out;
}

namespace {

Reply json_reply(const Json& j, int status = 200) { return Reply{status, j.dump()}; }

std::string now_rfc3339() {
  auto now = std::chrono::system_clock::now();
  // The millisecond part comes from the same clock reading as the seconds, so 12:00:05.042 UTC
  // becomes "…T12:00:05.042+00:00"; the time is always written in UTC.
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}+00:00",
                     fmt::gmtime(std::chrono::system_clock::to_time_t(now)), ms);
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // Aborts rather than hand out a token or paste key when OpenSSL cannot supply random bytes.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) std::abort();
  std::string out;
  // Two hex digits per byte, so 32 bytes give a 64-character access token.
  for (unsigned char b : buf) out += fmt::format("{:02x}", b);
  return out;
}

Reply not_found(std::string_view what, std::string_view id) {
  return error_reply(404, fmt::format("Couldn't find {} with 'id'={}", what, id));
}

// ---- login ---------------------------------------------------------------

/// The user of the request's bearer token. A token the server did not issue is
/// refused even where no login is needed; `required` refuses a missing one.
std::expected<std::optional<std::uint32_t>, Reply> authenticate(State& state, const Incoming& in,
                                                                bool required) {
  // No header means an anonymous request, which public routes accept; any header present must be a
  // known bearer token, so "Basic …" or an unknown token is refused even on routes that need no
  // login.
  std::string auth = in.header("authorization");
  if (auth.empty()) {
    if (required) return std::unexpected(error_reply(401, "Authentication required"));
    return std::optional<std::uint32_t>();
  }
  constexpr std::string_view kBearer = "Bearer ";
  // The prefix is matched case-sensitively, including its single blank.
  if (auth.starts_with(kBearer)) {
    // `state.tokens` is written by `token` on other requests, so the lookup holds the mutex.
    std::lock_guard lock(state.mutex);
    auto it = state.tokens.find(auth.substr(kBearer.size()));
    if (it != state.tokens.end()) return std::optional(it->second);
  }
  return std::unexpected(error_reply(401, "The access token is invalid"));
}

Reply oauth_error(int status, std::string_view error, std::string_view description) {
  return json_reply(Json::object({{"error", Json::string(std::string(error))},
                                  {"error_description", Json::string(std::string(description))}}),
                    status);
}

// Returns the first application whose client name matches; a name with no application gives a 404
// naming it.
Reply credentials(const State& state, const std::string& client_name) {
  for (const auto& app : state.scenario.applications) {
    if (app.client_name == client_name) {
      return json_reply(Json::object({{"application_id", Json::string(app.application_id)},
                                      {"secret", Json::string(app.secret)}}));
    }
  }
  return error_reply(404,
                     fmt::format("Couldn't find OauthApplication with 'name'={}", client_name));
}

/// The client id and secret travel form-encoded, joined by ':', in Base64.
bool client_authenticated(const State& state, const Incoming& in) {
  std::string auth = in.header("authorization");
  if (!auth.starts_with("Basic ")) return false;
  // Skips the six characters of "Basic ", then decodes what remains; text that is not valid Base64
  // fails authentication.
  auto decoded = base64_decode(auth.substr(6));
  if (!decoded) return false;
  // Splits at the first colon only, so a secret may itself contain colons.
  std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  std::string id = percent_decode(std::string_view(*decoded).substr(0, colon), true);
  std::string secret = percent_decode(std::string_view(*decoded).substr(colon + 1), true);
  // Id and secret must both match the same application.
  return std::ranges::any_of(state.scenario.applications, [&](const Application& a) {
    return a.application_id == id && a.secret == secret;
  });
}

Reply token(State& state, const Incoming& in) {
  // The type is lower-cased and matched by prefix, so "Application/X-WWW-Form-Urlencoded;
  // charset=UTF-8" passes.
  if (!to_lower(in.header("content-type")).starts_with("application/x-www-form-urlencoded")) {
    return oauth_error(400, "invalid_request", "The request must be form-urlencoded.");
  }
  // The checks run in a fixed order (body type, client, grant type, parameters, user), and the
  // first one that fails picks the OAuth2 error returned.
  if (!client_authenticated(state, in)) {
    return oauth_error(
        401, "invalid_client",
        "Client authentication failed due to unknown client, no client authentication included, "
        "or unsupported authentication method.");
  }
  Pairs form = parse_form(in.body);
  // An absent grant_type compares unequal, so it is refused like any grant other than "password".
  if (pair_value(form, "grant_type") != "password") {
    return oauth_error(
        400, "unsupported_grant_type",
        "The authorization grant type is not supported by the authorization server.");
  }
  auto username = pair_value(form, "username");
  auto password = pair_value(form, "password");
  if (!username || !password) {
    return oauth_error(
        400, "invalid_request",
        "The request is missing a required parameter, includes an unsupported parameter value, "
        "or is otherwise malformed.");
  }
  const User* user = find_user(state.scenario, *username);
  if (!user || user->password != *password) {
    return oauth_error(
        401, "invalid_grant",
        "The provided authorization grant is invalid, expired, revoked, does not match the "
        "redirection URI used in the authorization request, or was issued to another client.");
  }
  // Each successful login issues a fresh token and registers it for the user under the mutex;
  // tokens are never removed, so earlier ones stay valid.
  std::string access = random_hex(32);
  {
    std::lock_guard lock(state.mutex);
    state.tokens[access] = user->id;
  }
  auto created = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // The reply carries no expires_in or refresh_token, and created_at is in whole seconds since the
  // epoch.
  return json_reply(Json::object({{"access_token", Json::string(access)},
                                  {"token_type", Json::string("bearer")},
                                  {"scope", Json::string("public")},
                                  {"created_at", Json::integer(created)}}));
}

/// The archive of an exercise, or a 500 reply naming what could not be read.
std::expected<std::string, Reply> exercise_archive(const Exercise& e) {
  // Zips the exercise directories afresh on every call; nothing is cached between requests.
  auto zip = zip_directories(e.directories);
  if (!zip)
    return std::unexpected(
        error_reply(500, fmt::format("cannot zip exercise {}: {}", e.id, zip.error())));
  return *zip;
}

std::vector<std::string> string_items(const Json* j) {
  std::vector<std::string> out;
  // A null, non-array or absent value gives an empty list, and items that are not strings are
  // skipped.
  if (!j || !j->is_array()) return out;
  for (const auto& item : j->items()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

// ---- handlers --------------------------------------------------------------

Reply organizations(const State& state) {
  Json list = Json::array();
  for (const auto& o : state.scenario.organizations) list.push(organization_json(o));
  return json_reply(list);
}

Reply organization_courses(const State& state, const std::string& slug) {
  const auto& orgs = state.scenario.organizations;
  // An unknown slug gives a 404 rather than an empty list.
  if (std::ranges::none_of(orgs, [&](const Organization& o) { return o.slug == slug; })) {
    return error_reply(404, fmt::format("Couldn't find Organization with 'slug'={}", slug));
  }
  Json list = Json::array();
  for (const auto& c : state.scenario.courses) {
    if (c.organization == slug) list.push(course_json(state, c));
  }
  return json_reply(list);
}

Reply course_details(State& state, const Course& c, std::uint32_t user) {
  std::vector<std::string> checksums;
  for (const auto& e : c.exercises) {
    // All archives are zipped and hashed before the mutex is taken, so slow zipping does not block
    // other requests; the first failure returns its 500 reply.
    auto zip = exercise_archive(e);
    if (!zip) return zip.error();
    checksums.push_back(sha256_hex(*zip));
  }
  Json inner = course_json(state, c);
  inner.set("unlockables", Json::string_array(c.unlockables));
  Json exercises = Json::array();
  {
    std::lock_guard lock(state.mutex);
    // The mutex covers the whole loop because `progress_locked` is only called in this file while
    // `state.mutex` is held; `checksums[i]` lines up with `c.exercises[i]`.
    for (std::size_t i = 0; i < c.exercises.size(); ++i) {
      exercises.push(exercise_json(state, c.exercises[i],
                                   progress_locked(state, c.exercises[i], user), checksums[i]));
    }
  }
  inner.set("exercises", std::move(exercises));
  return json_reply(Json::object({{"course", std::move(inner)}}));
}

Reply course_exercises(State& state, const Course& c, std::uint32_t user) {
  Json list = Json::array();
  // Held until the reply is built, for the same per-user progress reads.
  std::lock_guard lock(state.mutex);
  for (const auto& e : c.exercises)
    list.push(course_exercise_json(e, progress_locked(state, e, user)));
  return json_reply(list);
}

Reply exercises_details(const State& state, const Incoming& in) {
  auto ids = pair_value(in.query, "ids");
  if (!ids) return error_reply(400, "param is missing or the value is empty: ids");
  Json list = Json::array();
  // An exercise asked for more than once is zipped once: each zip is made
  // whole to take its checksum, and a list of thousands of ids would
  // otherwise keep a busy machine past a client's patience.
  std::unordered_map<const void*, std::string> checksums;
  // Walks a comma-separated list: "3,3,7" zips exercise 3 once and lists it twice, and an empty
  // ids value gives an empty list.
  std::string_view rest = *ids;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view text = rest.substr(0, comma);
    auto id = parse_id(text);
    // The first id that does not parse ends the request with a 400 quoting its text.
    if (!id) return error_reply(400, fmt::format("invalid exercise id {}", json_quote(text)));
    // Ids the server does not know are left out, as a client must expect.
    if (auto ref = find_exercise(state.scenario, *id)) {
      // Checksums are keyed by the exercise object, so any later id that finds the same exercise
      // reuses the hash.
      auto checksum = checksums.find(ref->exercise);
      if (checksum == checksums.end()) {
        auto zip = exercise_archive(*ref->exercise);
        if (!zip) return zip.error();
        checksum = checksums.emplace(ref->exercise, sha256_hex(*zip)).first;
      }
      list.push(Json::object(
          {{"id", Json::integer(*id)},
           {"course_name", Json::string(ref->course->name)},
           {"exercise_name", Json::string(ref->exercise->name)},
           {"checksum", Json::string(checksum->second)},
           {"hide_submission_results", Json::boolean(ref->exercise->hide_submission_results)}}));
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
    // A trailing comma would otherwise end the loop silently; "3," is refused as an empty id.
    if (rest.empty()) return error_reply(400, "invalid exercise id \"\"");
  }
  return json_reply(Json::object({{"exercises", std::move(list)}}));
}

// Merges the scripted past submissions of this user (matched by user name) with those posted to
// this server (matched by id). An id with no user gets only the posted ones.
Reply exercise_submissions(State& state, const ExerciseRef& ref, std::uint32_t user_id) {
  const User* user = find_user(state.scenario, user_id);
  std::vector<std::pair<std::uint32_t, Json>> records;
  for (const auto& old : ref.exercise->submissions) {
    if (!user || old.username != user->username) continue;
    records.emplace_back(
        old.id, submission_record(old.id, user_id, old.created_at, *ref.course, *ref.exercise, true,
                                  old.all_tests_passed, old.points, false, std::nullopt, false,
                                  std::nullopt, ""));
  }
  {
    std::lock_guard lock(state.mutex);
    for (const auto& s : state.submissions) {
      if (s.exercise_id != ref.exercise->id || s.user_id != user_id) continue;
      std::optional<std::string> points;
      // Points are kept only once the submission has finished and are joined with single blanks,
      // matching the form of scripted points.
      if (s.finished) points = fmt::format("{}", fmt::join(s.points, " "));
      records.emplace_back(
          s.id,
          submission_record(s.id, user_id, s.created_at, *ref.course, *ref.exercise, s.finished,
                            s.all_tests_passed, points, s.requests_review, s.message_for_reviewer,
                            s.paste, s.message_for_paste, s.paste_key));
    }
  }
  // Orders the merged list by submission id, so scripted and posted entries interleave by id.
  std::ranges::sort(records, {}, &std::pair<std::uint32_t, Json>::first);
  Json list = Json::array();
  for (auto& r : records) list.push(std::move(r.second));
  return json_reply(list);
}

Reply zip_reply(std::string bytes) { return Reply{200, std::move(bytes), "application/zip"}; }

Reply download_submission(State& state, std::uint32_t id, std::uint32_t user_id) {
  {
    std::lock_guard lock(state.mutex);
    for (const auto& s : state.submissions) {
      // Posted submissions are checked first and return the exact uploaded bytes; only the owner's
      // own submission matches.
      if (s.id == id && s.user_id == user_id) return zip_reply(s.archive);
    }
  }
  const User* user = find_user(state.scenario, user_id);
  for (const auto& c : state.scenario.courses) {
    for (const auto& e : c.exercises) {
      for (const auto& old : e.submissions) {
        // Scripted submissions are found by id and owner's user name and zipped from their
        // directories on demand.
        if (old.id != id || !user || old.username != user->username) continue;
        auto zip = zip_directories(old.directories);
        if (!zip)
          return error_reply(500, fmt::format("cannot zip submission {}: {}", id, zip.error()));
        return zip_reply(std::move(*zip));
      }
    }
  }
  return not_found("Submission", std::to_string(id));
}

/// A scripted value with "{base_url}" in its strings replaced by the server's root.
Json with_base_url(const Json& j, const std::string& base) {
  switch (j.kind()) {
    case Json::Kind::String: {
      std::string text = j.as_string();
      constexpr std::string_view kMark = "{base_url}";
      for (std::size_t at = text.find(kMark); at != std::string::npos;
           at = text.find(kMark, at + base.size())) {
        text.replace(at, kMark.size(), base);
      }
      return Json::string(std::move(text));
    }
    case Json::Kind::Array: {
      Json out = Json::array();
      for (const auto& item : j.items()) out.push(with_base_url(item, base));
      return out;
    }
    case Json::Kind::Object: {
      Json out = Json::object();
      for (const auto& [k, v] : j.members()) out.set(k, with_base_url(v, base));
      return out;
    }
    default:
      // Numbers, booleans and null are returned unchanged.
      return j;
  }
}

/// The next scripted reply of a posted submission's status URL; the last step repeats.
Reply posted_status(State& state, PostedSubmission& sub) {
  // Called with `state.mutex` held, from `submission_status`.
  auto ref = find_exercise(state.scenario, sub.exercise_id);
  const auto& steps = ref->exercise->assessment;
  // Step index is min(polls, steps−1): with three steps, polls 0, 1 and 2 take steps 0 to 2, and
  // every later poll repeats step 2.
  const Json step = with_base_url(steps[std::min(sub.polls, steps.size() - 1)], state.base_url);
  ++sub.polls;
  // A "raw" step is sent exactly as scripted, with no defaults and no change to the submission's
  // result.
  if (const Json* raw = step.find("raw")) return json_reply(*raw);
  // A step with "sandbox_status" reports "processing" with the step's keys laid over it; the
  // submission stays unfinished.
  if (step.find("sandbox_status")) {
    Json reply = Json::object({{"status", Json::string("processing")}});
    for (const auto& [k, v] : step.members()) reply.set(k, v);
    return json_reply(reply);
  }
  Json reply = finished_defaults(state, sub.id, find_user(state.scenario, sub.user_id),
                                 *ref->course, *ref->exercise, sub.created_at);
  reply.set("requests_review", Json::boolean(sub.requests_review));
  if (sub.paste) {
    reply.set("paste_url", Json::string(fmt::format("{}/paste/{}", state.base_url, sub.paste_key)));
    reply.set("message_for_paste", Json::optional_string(sub.message_for_paste));
  }
  // Any other step is a finished result: the defaults are filled in first and the step's keys then
  // override them.
  for (const auto& [k, v] : step.members()) reply.set(k, v);
  const Json* passed = reply.find("all_tests_passed");
  sub.finished = true;
  // Counts as passed only when the merged reply holds the boolean true; a missing or non-boolean
  // value counts as failed.
  sub.all_tests_passed = passed && passed->kind() == Json::Kind::Bool && passed->as_bool();
  sub.points = string_items(reply.find("points"));
  // Awarded points go into a set per user and exercise, so repeated polls of the last step add
  // nothing new.
  state.awarded[{sub.user_id, sub.exercise_id}].insert(sub.points.begin(), sub.points.end());
  return json_reply(reply);
}

// Looks up any submission by id with no owner check. Posted submissions come first, under the
// mutex; scripted ones answer with their stored result.
Reply submission_status(State& state, std::uint32_t id) {
  {
    std::lock_guard lock(state.mutex);
    for (auto& s : state.submissions) {
      if (s.id == id) return posted_status(state, s);
    }
  }
  for (const auto& c : state.scenario.courses) {
    for (const auto& e : c.exercises) {
      for (const auto& old : e.submissions) {
        if (old.id != id) continue;
        Json reply = finished_defaults(state, id, find_user(state.scenario, old.username), c, e,
                                       old.created_at);
        reply.set("all_tests_passed", Json::boolean(old.all_tests_passed));
        reply.set("status", Json::string(old.all_tests_passed ? "ok" : "fail"));
        std::vector<std::string> points;
        // "1.1  1.2" gives "1.1" and "1.2": a blank at the very front yields an empty piece, which
        // is skipped, so doubled blanks leave no empty points.
        for (std::string_view rest = old.points.value_or(""); !rest.empty();) {
          std::size_t space = rest.find(' ');
          if (space != 0) points.emplace_back(rest.substr(0, space));
          if (space == std::string_view::npos) break;
          rest.remove_prefix(space + 1);
        }
        reply.set("points", Json::string_array(points));
        return json_reply(reply);
      }
    }
  }
  return not_found("Submission", std::to_string(id));
}

Reply post_submission(State& state, const Incoming& in, const ExerciseRef& ref,
                      std::uint32_t user_id) {
  const Exercise& e = *ref.exercise;
  // The exercise's own flags are checked first, then the shape of the request, each with its own
  // status and message.
  if (e.locked) return error_reply(403, "Exercise is locked");
  if (e.disabled) return error_reply(403, "Exercise is disabled");
  if (!e.returnable) return error_reply(403, "Exercise is not returnable");
  if (!in.multipart) return error_reply(400, "expected a multipart/form-data body");
  // The first part with the given name wins when a name repeats.
  auto part = [&in](std::string_view name) -> const Part* {
    for (const auto& p : in.parts) {
      if (p.name == name) return &p;
    }
    return nullptr;
  };
  auto text = [&](std::string_view name) -> std::optional<std::string> {
    const Part* p = part(name);
    return p ? std::optional(p->content) : std::nullopt;
  };
  const Part* file = part("submission[file]");
  if (!file) return error_reply(400, "param is missing or the value is empty: submission[file]");
  // A zip archive starts with the bytes "PK"; nothing else about the archive is checked.
  if (!file->content.starts_with("PK"))
    return error_reply(400, "submission[file] is not a zip archive");

  PostedSubmission sub;
  sub.exercise_id = e.id;
  sub.user_id = user_id;
  sub.created_at = now_rfc3339();
  sub.archive = file->content;
  // An absent field compares unequal to "1", so paste and review default to off.
  sub.paste = text("paste") == "1";
  sub.message_for_paste = text("message_for_paste");
  sub.requests_review = text("request_review") == "1";
  sub.message_for_reviewer = text("message_for_reviewer");
  sub.locale = text("error_msg_locale");
  sub.parts = parts_json(in.parts);
  // Eight random bytes give a 16-character paste key.
  if (sub.paste) sub.paste_key = random_hex(8);

  // The mutex is held to the end, so ids are handed out in order and each submission is saved and
  // listed before the next one takes an id; a failed save still uses up its id.
  std::lock_guard lock(state.mutex);
  sub.id = state.next_submission_id++;
  if (state.submission_dir) {
    std::error_code ec;
    // Errors creating the directory are not reported here; they surface as the failed flush below.
    fs::create_directories(*state.submission_dir, ec);
    fs::path target = *state.submission_dir / fmt::format("{}.zip", sub.id);
    std::ofstream out(target, std::ios::binary);
    out.write(sub.archive.data(), static_cast<std::streamsize>(sub.archive.size()));
    if (!out.flush())
      return error_reply(500, fmt::format("cannot save the submission to {}", target.string()));
    sub.saved_as = target.string();
  }
  Json reply = Json::object(
      {{"show_submission_url",
        Json::string(fmt::format("{}/submissions/{}", state.base_url, sub.id))},
       {"paste_url",
        Json::string(sub.paste ? fmt::format("{}/paste/{}", state.base_url, sub.paste_key) : "")},
       {"submission_url",
        Json::string(fmt::format("{}/api/v8/core/submissions/{}", state.base_url, sub.id))}});
  // Moved into the list only after the reply has read its id and paste key.
  state.submissions.push_back(std::move(sub));
  return json_reply(reply);
}

Reply html_page(std::string_view title) {
  return Reply{200, fmt::format("<!doctype html><title>{0}</title><p>{0}</p>\n", title),
               "text/html; charset=utf-8"};
}

// Routes by the decoded segments of the raw path; `n` is their count.
Reply route_get(State& state, const Incoming& in) {
  const auto& s = in.segments;
  const std::size_t n = s.size();
  // Compares only the listed positions; every caller checks `n` first, so the indices are in
  // range.
  auto is = [&](std::initializer_list<std::pair<std::size_t, std::string_view>> fixed) {
    return std::ranges::all_of(fixed, [&](const auto& f) { return s[f.first] == f.second; });
  };
  // Plain pages for the submission and paste URLs that `post_submission` hands out.
  if (n == 2 && s[0] == "submissions") return html_page(fmt::format("Submission {}", s[1]));
  if (n == 2 && s[0] == "paste") return html_page(fmt::format("Paste {}", s[1]));
  if (n < 3 || s[0] != "api" || s[1] != "v8")
    return error_reply(404, fmt::format("No route for GET {}", in.raw_path));

  if (n == 5 && is({{2, "application"}, {4, "credentials"}})) {
    // The routes up to the login check accept anonymous requests but still refuse a token the
    // server did not issue.
    if (auto user = authenticate(state, in, false); !user) return user.error();
    return credentials(state, s[3]);
  }
  if (n == 3 && s[2] == "org.json") {
    if (auto user = authenticate(state, in, false); !user) return user.error();
    return organizations(state);
  }
  if (n == 5 && is({{2, "core"}, {3, "exercises"}, {4, "details"}})) {
    if (auto user = authenticate(state, in, false); !user) return user.error();
    return exercises_details(state, in);
  }
  if (n == 5 && is({{2, "core"}, {3, "submissions"}})) {
    if (auto user = authenticate(state, in, false); !user) return user.error();
    auto id = parse_id(s[4]);
    return id ? submission_status(state, *id) : not_found("Submission", s[4]);
  }

  // Everything below needs a login.
  auto user = authenticate(state, in, true);
  if (!user) return user.error();
  // The required login guarantees a user id here.
  std::uint32_t user_id = **user;
  if (n == 6 && is({{2, "core"}, {3, "org"}, {5, "courses"}}))
    return organization_courses(state, s[4]);
  // "/api/v8/core/courses/{id}" gives the course details, and "/api/v8/courses/{id}/exercises" the
  // exercise list; both share the course lookup and its 404.
  bool details = n == 5 && is({{2, "core"}, {3, "courses"}});
  if (details || (n == 5 && is({{2, "courses"}, {4, "exercises"}}))) {
    const std::string& text = details ? s[4] : s[3];
    auto id = parse_id(text);
    const Course* c = id ? find_course(state.scenario, *id) : nullptr;
    if (!c) return not_found("Course", text);
    return details ? course_details(state, *c, user_id) : course_exercises(state, *c, user_id);
  }
  if (n == 7 && is({{2, "exercises"}, {4, "users"}, {5, "current"}, {6, "submissions"}})) {
    auto id = parse_id(s[3]);
    auto ref = id ? find_exercise(state.scenario, *id) : std::nullopt;
    if (!ref) return not_found("Exercise", s[3]);
    return exercise_submissions(state, *ref, user_id);
  }
  if (n == 6 && is({{2, "core"}, {3, "exercises"}, {5, "download"}})) {
    auto id = parse_id(s[4]);
    auto ref = id ? find_exercise(state.scenario, *id) : std::nullopt;
    if (!ref) return not_found("Exercise", s[4]);
    auto zip = exercise_archive(*ref->exercise);
    return zip ? zip_reply(std::move(*zip)) : zip.error();
  }
  if (n == 6 && is({{2, "core"}, {3, "submissions"}, {5, "download"}})) {
    auto id = parse_id(s[4]);
    return id ? download_submission(state, *id, user_id) : not_found("Submission", s[4]);
  }
  return error_reply(404, fmt::format("No route for GET {}", in.raw_path));
}

Reply route_post(State& state, const Incoming& in) {
  const auto& s = in.segments;
  // The token route lies outside "/api", so `handle_api` asks it for no client query.
  if (s.size() == 2 && s[0] == "oauth" && s[1] == "token") return token(state, in);
  if (s.size() == 6 && s[0] == "api" && s[1] == "v8" && s[2] == "core" && s[3] == "exercises" &&
      s[5] == "submissions") {
    auto user = authenticate(state, in, true);
    if (!user) return user.error();
    auto id = parse_id(s[4]);
    auto ref = id ? find_exercise(state.scenario, *id) : std::nullopt;
    if (!ref) return not_found("Exercise", s[4]);
    return post_submission(state, in, *ref, **user);
  }
  return error_reply(404, fmt::format("No route for POST {}", in.raw_path));
}

}  // namespace

// The client and client_version check runs for any method before routing, so an unknown API path
// without them gets 400 rather than 404; methods other than GET and POST get 405.
Reply handle_api(State& state, const Incoming& in) {
  // Every API request names the client; the token request is OAuth2's own.
  if (in.segments.size() >= 2 && in.segments[0] == "api" &&
      (!pair_value(in.query, "client") || !pair_value(in.query, "client_version"))) {
    return error_reply(400, "the query must name the client and client_version");
  }
  if (in.method == "GET") return route_get(state, in);
  if (in.method == "POST") return route_post(state, in);
  return error_reply(405, fmt::format("No route for {} {}", in.method, in.raw_path));
}

}  // namespace fakeserver
