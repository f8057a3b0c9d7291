/*
 * Loads a scenario directory: scenario.json is parsed, then walked with ObjectReader, which
 * records every key it reads so that done() can reject unknown ones. Any fault is thrown as
 * ScenarioFault with a dotted path such as "courses[0].exercises[1].id" and caught only in
 * load_scenario, which returns it as the error. The walk runs in a fixed order: users before
 * organizations and courses, because courses check organization slugs and submissions default to
 * and check user names. Ids, names, slugs and tokens must be unique across the whole scenario, and
 * exercise directories must exist under the scenario.
 */
#include "scenario.h"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <sstream>

namespace fakeserver {
namespace fs = std::filesystem;

namespace {

// Reading stops at the first fault. An exception local to this file carries it
// to load_scenario, which turns it into the error value; it never leaves here.
struct ScenarioFault {
  std::string message;
};

[[noreturn]] void fault(const std::string& path, std::string_view message) {
  // An empty path means the root object, so only the message is kept.
  throw ScenarioFault{path.empty() ? std::string(message) : fmt::format("{}: {}", path, message)};
}

// One JSON object of the scenario; every key must be read, so that a misspelt
// key fails loudly instead of being ignored.
class ObjectReader {
 public:
  // The reader keeps a reference to node, so the Json must outlive it; copying is deleted so the
  // used-key set cannot be split between copies.
  ObjectReader(const Json& node, std::string path) : node_(node), path_(std::move(path)) {
    if (!node.is_object()) fault(path_, "expected an object");
  }
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  /// Fails on a key that no reader asked for.
  void done() const {
    // Meant to be called after every read of the object; a key asked for counts as used even when
    // it was absent or null.
    for (const auto& [key, value] : node_.members()) {
      if (!used_.contains(key)) fault(path_, fmt::format("unknown key {}", json_quote(key)));
    }
  }

  [[nodiscard]] std::string at(std::string_view key) const {
    // E.g. path "users[2]" and key "tokens" give "users[2].tokens"; at the root the key stands
    // alone.
    return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
  }

  const Json* optional(std::string_view key) {
    used_.insert(std::string(key));
    const Json* v = node_.find(key);
    // A JSON null is treated the same as a missing key, so optional fields may be written as null.
    return (v && !v->is_null()) ? v : nullptr;
  }

  const Json& required(std::string_view key) {
    const Json* v = optional(key);
    if (!v) fault(path_, fmt::format("missing key {}", json_quote(key)));
    return *v;
  }

  std::string string(std::string_view key) { return as_string(required(key), at(key)); }
  std::string string_or(std::string_view key, std::string fallback) {
    const Json* v = optional(key);
    // The fallback is used only when the key is missing or null; a present value of the wrong kind
    // still faults.
    return v ? as_string(*v, at(key)) : std::move(fallback);
  }
  std::optional<std::string> optional_string(std::string_view key) {
    const Json* v = optional(key);
    return v ? std::optional(as_string(*v, at(key))) : std::nullopt;
  }
  std::uint32_t u32(std::string_view key) { return as_u32(required(key), at(key)); }
  std::optional<std::uint32_t> optional_u32(std::string_view key) {
    const Json* v = optional(key);
    return v ? std::optional(as_u32(*v, at(key))) : std::nullopt;
  }
  bool boolean_or(std::string_view key, bool fallback) {
    const Json* v = optional(key);
    if (!v) return fallback;
    if (v->kind() != Json::Kind::Bool) fault(at(key), "expected true or false");
    return v->as_bool();
  }
  std::vector<std::string> strings(std::string_view key) {
    std::vector<std::string> out;
    const Json* v = optional(key);
    // A missing key gives an empty list; each element's error path carries its index.
    if (!v) return out;
    if (!v->is_array()) fault(at(key), "expected an array of strings");
    for (std::size_t i = 0; i < v->items().size(); ++i) {
      out.push_back(as_string(v->items()[i], fmt::format("{}[{}]", at(key), i)));
    }
    return out;
  }
  /// The elements of an optional array, each with its path.
  std::vector<std::pair<const Json*, std::string>> elements(std::string_view key) {
    // The pointers refer into the reader's node, so they stay valid only while the parsed root
    // lives.
    std::vector<std::pair<const Json*, std::string>> out;
    const Json* v = optional(key);
    if (!v) return out;
    if (!v->is_array()) fault(at(key), "expected an array");
    for (std::size_t i = 0; i < v->items().size(); ++i) {
      out.emplace_back(&v->items()[i], fmt::format("{}[{}]", at(key), i));
    }
    return out;
  }

  static std::string as_string(const Json& v, const std::string& path) {
    if (!v.is_string()) fault(path, "expected a string");
    return v.as_string();
  }
  static std::uint32_t as_u32(const Json& v, const std::string& path) {
    // as_unsigned already rejects negatives, fractions and exponents; 4294967296 and above fault
    // here.
    auto n = v.as_unsigned();
    if (!n || *n > 0xFFFFFFFFu) fault(path, "expected a u32");
    return static_cast<std::uint32_t>(*n);
  }

 private:
  const Json& node_;
  std::string path_;
  std::set<std::string> used_;
};

/// A directory named relative to the scenario; it may not climb out of it.
std::vector<fs::path> directories(ObjectReader& r, const fs::path& base) {
  // The key is required and may be one string or a non-empty array; each name must be relative and
  // non-empty, have no ".." part (even "a/../a" is refused), and name an existing directory.
  const Json& v = r.required("directory");
  std::vector<std::pair<std::string, std::string>> names;  // (relative, path in JSON)
  if (v.is_string()) {
    names.emplace_back(v.as_string(), r.at("directory"));
  } else if (v.is_array() && !v.items().empty()) {
    for (std::size_t i = 0; i < v.items().size(); ++i) {
      std::string at = fmt::format("{}[{}]", r.at("directory"), i);
      names.emplace_back(ObjectReader::as_string(v.items()[i], at), at);
    }
  } else {
    fault(r.at("directory"), "expected a string or a non-empty array of strings");
  }
  std::vector<fs::path> out;
  for (const auto& [rel, at] : names) {
    fs::path p(rel);
    if (rel.empty() || p.is_absolute()) fault(at, "expected a path relative to the scenario");
    for (const auto& part : p) {
      if (part == "..") fault(at, "a path may not climb out of the scenario");
    }
    fs::path full = base / p;
    std::error_code ec;
    // The error_code swallows filesystem errors, so an unreadable path is reported as no
    // directory.
    if (!fs::is_directory(full, ec)) fault(at, fmt::format("no directory {}", full.string()));
    out.push_back(full);
  }
  return out;
}

std::vector<Json> assessment(ObjectReader& r, const std::vector<std::string>& points) {
  std::vector<Json> steps;
  for (auto [node, at] : r.elements("assessment")) {
    if (!node->is_object()) fault(at, "expected an object");
    // A step containing "raw" must hold no other key; all steps are otherwise kept as raw Json for
    // the server to replay.
    if (node->find("raw") && node->members().size() != 1)
      fault(at, "\"raw\" stands alone in its step");
    steps.push_back(*node);
  }
  if (!steps.empty()) return steps;
  // Without a script the submission is processed once and passes with every point.
  steps.push_back(Json::object({{"status", Json::string("processing")},
                                {"sandbox_status", Json::string("processing_on_sandbox")}}));
  // The default final step awards every point of the exercise, so it needs the points already
  // read.
  steps.push_back(Json::object({{"status", Json::string("ok")},
                                {"all_tests_passed", Json::boolean(true)},
                                {"points", Json::string_array(points)}}));
  return steps;
}

OldSubmission old_submission(const Json& node, const std::string& path, const fs::path& base,
                             const std::string& default_user) {
  ObjectReader r(node, path);
  OldSubmission s;
  s.id = r.u32("id");
  // Without "user" the submission belongs to the scenario's first user.
  s.username = r.string_or("user", default_user);
  s.created_at = r.string("created_at");
  s.directories = directories(r, base);
  s.all_tests_passed = r.boolean_or("all_tests_passed", false);
  s.points = r.optional_string("points");
  r.done();
  return s;
}

Exercise exercise(const Json& node, const std::string& path, const fs::path& base,
                  const std::string& default_user) {
  ObjectReader r(node, path);
  Exercise e;
  e.id = r.u32("id");
  e.name = r.string("name");
  e.directories = directories(r, base);
  e.locked = r.boolean_or("locked", false);
  e.disabled = r.boolean_or("disabled", false);
  // Exercises are returnable unless the scenario says otherwise; the other flags default to false.
  e.returnable = r.boolean_or("returnable", true);
  e.hide_submission_results = r.boolean_or("hide_submission_results", false);
  e.deadline = r.optional_string("deadline");
  e.soft_deadline = r.optional_string("soft_deadline");
  e.deadline_description = r.optional_string("deadline_description");
  e.soft_deadline_description = r.optional_string("soft_deadline_description");
  e.publish_time = r.optional_string("publish_time");
  e.solution_visible_after = r.optional_string("solution_visible_after");
  e.valgrind_strategy = r.optional_string("valgrind_strategy");
  e.memory_limit = r.optional_u32("memory_limit");
  e.runtime_params = r.strings("runtime_params");
  e.points = r.strings("points");
  e.awarded_points = r.strings("awarded_points");
  // Must follow reading "points", which the default assessment copies.
  e.assessment = assessment(r, e.points);
  for (auto [sub, at] : r.elements("submissions"))
    e.submissions.push_back(old_submission(*sub, at, base, default_user));
  r.done();
  return e;
}

template <typename T, typename Key>
void require_unique(std::set<T>& seen, const Key& key, const std::string& path,
                    std::string_view what) {
  // The key is formatted into the message, e.g. "user id 7 is used twice".
  if (!seen.insert(key).second) fault(path, fmt::format("{} {} is used twice", what, key));
}

Scenario read(const Json& root, const fs::path& dir) {
  Scenario s;
  s.dir = dir;
  ObjectReader r(root, "");
  for (auto [node, at] : r.elements("applications")) {
    ObjectReader a(*node, at);
    s.applications.push_back(
        {a.string("client_name"), a.string("application_id"), a.string("secret")});
    a.done();
  }
  std::set<std::string> tokens, names;
  std::set<std::uint32_t> user_ids;
  for (auto [node, at] : r.elements("users")) {
    ObjectReader u(*node, at);
    User user{u.u32("id"), u.string("username"), u.string("password"), u.strings("tokens")};
    require_unique(user_ids, user.id, u.at("id"), "user id");
    require_unique(names, user.username, u.at("username"), "user name");
    // Tokens must be unique across all users, but the error path names the list, not the index.
    for (const auto& t : user.tokens) require_unique(tokens, t, u.at("tokens"), "token");
    u.done();
    s.users.push_back(std::move(user));
  }
  // With no users, names stays empty, so any old submission then fails the user check below.
  std::string default_user = s.users.empty() ? std::string() : s.users.front().username;
  std::set<std::string> slugs;
  for (auto [node, at] : r.elements("organizations")) {
    ObjectReader o(*node, at);
    Organization org{o.string("name"), o.string_or("information", ""), o.string("slug"),
                     o.string_or("logo_path", ""), o.boolean_or("pinned", false)};
    require_unique(slugs, org.slug, o.at("slug"), "slug");
    o.done();
    s.organizations.push_back(std::move(org));
  }
  // These sets live outside the course loop, so exercise and submission ids must be unique across
  // all courses, not just within one.
  std::set<std::uint32_t> course_ids, exercise_ids, submission_ids;
  for (auto [node, at] : r.elements("courses")) {
    ObjectReader c(*node, at);
    Course course;
    course.id = c.u32("id");
    require_unique(course_ids, course.id, c.at("id"), "course id");
    course.organization = c.string("organization");
    if (!slugs.contains(course.organization))
      fault(c.at("organization"), "no organisation has this slug");
    course.name = c.string("name");
    // The title falls back to the name when absent or null.
    course.title = c.string_or("title", course.name);
    course.description = c.optional_string("description");
    course.unlockables = c.strings("unlockables");
    for (auto [ex, ex_at] : c.elements("exercises")) {
      Exercise e = exercise(*ex, ex_at, dir, default_user);
      require_unique(exercise_ids, e.id, ex_at + ".id", "exercise id");
      for (const auto& sub : e.submissions) {
        require_unique(submission_ids, sub.id, ex_at + ".submissions", "submission id");
        if (!names.contains(sub.username))
          fault(ex_at + ".submissions", fmt::format("no user {}", sub.username));
      }
      course.exercises.push_back(std::move(e));
    }
    c.done();
    s.courses.push_back(std::move(course));
  }
  // Fault entries are copied without checking their shape.
  for (auto [node, at] : r.elements("faults")) s.faults.push_back(*node);
  r.done();
  return s;
}

}  // namespace

std::expected<Scenario, std::string> load_scenario(const fs::path& dir) {
  fs::path file = dir / "scenario.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", file.string()));
  std::stringstream text;
  text << in.rdbuf();
  auto root = parse_json(text.str());
  if (!root) return std::unexpected(fmt::format("{}: {}", file.string(), root.error()));
  std::error_code ec;
  // The directory is made absolute and normalised so that exercise paths built from it do not
  // depend on the working directory.
  fs::path base = fs::absolute(dir, ec);
  try {
    // ScenarioFault is caught only here, so it never escapes load_scenario; the message gains the
    // file name as prefix.
    return read(*root, base.lexically_normal());
  } catch (const ScenarioFault& f) {
    return std::unexpected(fmt::format("{}: {}", file.string(), f.message));
  }
}

}  // namespace fakeserver
