#pragma once

// What the fake server keeps while it runs, and the request and reply forms
// that its API handlers work on. Every field of State behind `mutex`.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http_text.h"
#include "scenario.h"

namespace fakeserver {

/// One part of a multipart body, in the order the client sent them.
struct Part {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

/// A request as the handlers see it.
struct Incoming {
  std::string method;
  std::string raw_path;                        // as sent, still percent-encoded
  std::string raw_query;                       // as sent, without '?'
  std::vector<std::string> segments;           // decoded path segments
  Pairs query;                                 // decoded query pairs
  std::map<std::string, std::string> headers;  // lower-case names; repeats joined with ", "
  std::string body;  // empty for a multipart body, whose contents are in `parts`
  bool multipart = false;
  std::vector<Part> parts;

  [[nodiscard]] std::string header(const std::string& lower_name) const;
};

struct Reply {
  Reply() = default;
  Reply(int s, std::string b,
        std::optional<std::string> type = "application/json; charset=utf-8")
      : status(s), body(std::move(b)), content_type(std::move(type)) {}

  int status = 200;
  std::string body;
  std::optional<std::string> content_type = "application/json; charset=utf-8";  // none: no header
  Pairs headers;  // extra reply headers
};

/// A submission posted while the server runs.
struct PostedSubmission {
  std::uint32_t id = 0;
  std::uint32_t exercise_id = 0;
  std::uint32_t user_id = 0;
  std::string created_at;
  std::string archive;
  bool paste = false;
  std::string paste_key;
  std::optional<std::string> message_for_paste;
  bool requests_review = false;
  std::optional<std::string> message_for_reviewer;
  std::optional<std::string> locale;
  Json parts;  // the form's parts as the request log shows them
  std::optional<std::string> saved_as;
  std::size_t polls = 0;
  bool finished = false;
  bool all_tests_passed = false;
  std::vector<std::string> points;
};

struct State {
  Scenario scenario;
  std::string base_url;  // http://127.0.0.1:PORT, set once bound
  std::optional<std::filesystem::path> submission_dir;

  std::mutex mutex;
  std::map<std::string, std::uint32_t> tokens;  // bearer token -> user id
  std::vector<PostedSubmission> submissions;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::set<std::string>>
      awarded;  // (user, exercise)
  std::uint32_t next_submission_id = 1;
};

/// The parts of a multipart body as JSON: name, filename, content type, size,
/// and the value of text parts (those without a file name).
Json parts_json(const std::vector<Part>& parts);

/// Serves one request of the course service API (everything but /__fake/).
Reply handle_api(State& state, const Incoming& in);

/// {"error": message} with the status.
Reply error_reply(int status, std::string_view message);

}  // namespace fakeserver
