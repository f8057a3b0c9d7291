#include "server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <set>
#include <thread>

#include "fault.h"
#include "state.h"

namespace fakeserver {

namespace {

// The cap handed to set_payload_max_length: 64 MiB, counted by the library before any body reaches
// serve.
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// Marks a reply that must go out without a Content-Type header.
constexpr const char* kNoContentType = "X-Fake-No-Content-Type";

// Splits the raw target at the first '?' and decodes neither half, so "/a%20b?x=1" gives raw_path
// "/a%20b" and raw_query "x=1"; with no '?', substr(0, npos) keeps the whole target as the path.
// The body is left empty here; both callers fill it.
Incoming incoming_from(const httplib::Request& req) {
  Incoming in;
  in.method = req.method;
  std::string_view target = req.target;
  std::size_t q = target.find('?');
  in.raw_path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) in.raw_query = std::string(target.substr(q + 1));
  in.segments = path_segments(in.raw_path);
  in.query = parse_form(in.raw_query);
  for (const auto& [name, value] : req.headers) {
    // cpp-httplib files the peer's addresses among the headers; the client sent none of them.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT")
      continue;
    auto& slot = in.headers[to_lower(name)];
    // Header names are lowered and repeats are joined, so two Accept headers "a" and "b" end up as
    // one entry "a, b".
    slot = slot.empty() ? value : slot + ", " + value;
  }
  return in;
}

/// The body's size; for a multipart body, the sum of its parts' contents.
std::size_t body_size(const Incoming& in) {
  std::size_t size = in.body.size();
  for (const auto& p : in.parts) size += p.content.size();
  return size;
}

// Keeps order and duplicates as two-element arrays: "a=1&a=2" gives [["a","1"],["a","2"]].
Json pairs_json(const Pairs& pairs) {
  Json out = Json::array();
  for (const auto& [k, v] : pairs) out.push(Json::array({Json::string(k), Json::string(v)}));
  return out;
}

}  // namespace

struct FakeCourseServer::Impl {
  State state;
  httplib::Server http;
  int port = 0;
  int delay_ms = 0;
  std::atomic<bool> listen_ended{false};

  std::mutex log_mutex;  // guards the log, the log file and the faults
  std::vector<Json> log;
  std::ofstream log_file;
  std::vector<Fault> faults;
  // Atomic so that concurrent handler threads each get a distinct number; the first API request
  // gets 1, and control requests take none.
  std::atomic<std::uint64_t> seq{0};

  // Requests that a fault holds until its name is released; a stop lets
  // every one of them go, so that the server can end.
  std::mutex hold_mutex;
  std::condition_variable hold_changed;
  std::set<std::string> released;
  // A multiset because several requests can wait on the same name at once; /__fake/held lists one
  // entry per waiter.
  std::multiset<std::string> held;
  bool stopping = false;

  // Blocks until the name has been released or stop has set stopping. Names are never removed from
  // released, so once a name is released, every later hold on it passes at once. Erasing through
  // find removes one copy only, leaving the other waiters listed.
  void wait_for_release(const std::string& name) {
    std::unique_lock lock(hold_mutex);
    held.insert(name);
    hold_changed.wait(lock, [&] { return stopping || released.contains(name); });
    held.erase(held.find(name));
  }

  void release(std::string name) {
    {
      std::lock_guard lock(hold_mutex);
      released.insert(std::move(name));
    }
    hold_changed.notify_all();
  }

  // stopping is set under the lock before the notify, so a waiter cannot check the predicate
  // between the two and sleep through it.
  void stop() {
    {
      std::lock_guard lock(hold_mutex);
      stopping = true;
    }
    hold_changed.notify_all();
    http.stop();
  }

  // Writes and flushes one JSON line per record, so a reader of the file sees each request as soon
  // as it is logged. DELETE /__fake/requests clears only the in-memory list; the file keeps its
  // lines.
  void add_log(Json record) {
    std::lock_guard lock(log_mutex);
    if (log_file.is_open()) {
      log_file << record.dump() << '\n';
      log_file.flush();
    }
    log.push_back(std::move(record));
  }

  // Returns a copy of the first fault, in list order, that matches the method and raw path. Its
  // remaining count goes down only while positive; a count of zero or below is left as it is here.
  std::optional<Fault> take_fault(const Incoming& in) {
    std::lock_guard lock(log_mutex);
    for (auto& f : faults) {
      if (!f.matches(in.method, in.raw_path)) continue;
      Fault hit = f;
      if (f.remaining > 0) --f.remaining;
      return hit;
    }
    return std::nullopt;
  }

  // Records the raw path and query as received, and the decoded query pairs beside them. A body is
  // parsed as a form only when the lowered Content-Type starts with the urlencoded type, so "…;
  // charset=utf-8" still counts. status is the reply's status after faults are applied, so an
  // injected 503 is logged as 503.
  Json log_record(std::uint64_t n, const Incoming& in, const Reply& reply,
                  const std::optional<Fault>& fault) {
    Json headers = Json::object();
    for (const auto& [k, v] : in.headers) headers.set(k, Json::string(v));
    Json record =
        Json::object({{"seq", Json::integer(static_cast<std::int64_t>(n))},
                      {"method", Json::string(in.method)},
                      {"path", Json::string(in.raw_path)},
                      {"query", Json::string(in.raw_query)},
                      {"query_pairs", pairs_json(in.query)},
                      {"headers", std::move(headers)},
                      {"body_size", Json::integer(static_cast<std::int64_t>(body_size(in)))}});
    if (to_lower(in.header("content-type")).starts_with("application/x-www-form-urlencoded")) {
      record.set("form", pairs_json(parse_form(in.body)));
    }
    if (in.multipart) record.set("parts", parts_json(in.parts));
    record.set("status", Json::integer(reply.status));
    record.set("fault", fault ? fault->to_json() : Json::null());
    return record;
  }

  // Control paths skip seq, the delay, faults and the log, so inspecting the server leaves the
  // counts alone. On the API path the global delay comes before the fault is taken, and the
  // fault's own delay and hold come after it.
  void serve(httplib::Response& res, Incoming in) {
    if (in.raw_path.starts_with("/__fake/")) {
      send(res, control(in), std::nullopt);
      return;
    }
    std::uint64_t n = ++seq;
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    std::optional<Fault> fault = take_fault(in);
    if (fault && fault->delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
    if (fault && fault->hold) wait_for_release(*fault->hold);
    Reply reply;
    // A fault with a status replaces the API call: handle_api does not run, so the state is not
    // changed. The body defaults to error_reply's body for that status. An unset content_type
    // leads to a reply with no Content-Type.
    if (fault && fault->status) {
      reply.status = *fault->status;
      reply.body = fault->body.value_or(error_reply(*fault->status, "injected fault").body);
      reply.content_type = fault->content_type;
    } else {
      reply = handle_api(state, in);
      // A fault with only a body keeps the API's status and its effects on the state, and swaps in
      // the body.
      if (fault && fault->body) {
        reply.body = *fault->body;
        reply.content_type = fault->content_type;
      }
    }
    // Drops the last byte, so "{}" goes out as "{"; an empty body is left as it is.
    if (fault && fault->malformed && !reply.body.empty()) reply.body.pop_back();
    if (fault)
      reply.headers.insert(reply.headers.end(), fault->headers.begin(), fault->headers.end());
    // The record is written before sending, so it exists even when a truncated body makes the
    // client give up.
    add_log(log_record(n, in, reply, fault));
    send(res, std::move(reply), fault ? fault->truncate_after : std::nullopt);
  }

  // Sends the whole body when there is no limit or the limit reaches the body's size: a limit of
  // 10 on an 8-byte body sends all 8. A reply with no content_type gets the kNoContentType marker,
  // which the post-routing handler turns into a missing Content-Type.
  static void send(httplib::Response& res, Reply reply, std::optional<std::size_t> truncate_after) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    const std::string type = reply.content_type.value_or("");
    if (!truncate_after || *truncate_after >= reply.body.size()) {
      res.set_content(reply.body, type);
      if (!reply.content_type) res.set_header(kNoContentType, "1");
      return;
    }
    // The header promises the whole body; the connection closes after `limit`
    // bytes, so the client sees a body cut short.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    // The body is held by a shared_ptr because the provider lambda is copied and runs after send
    // has returned.
    std::size_t limit = *truncate_after;
    res.set_content_provider(
        body->size(), type,
        [body, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Returning false ends the write. For a 100-byte body with a limit of 40, the first call
          // writes at most 40 bytes, and the call at offset 40 stops with 60 bytes still owed.
          if (offset >= limit) return false;
          sink.write(body->data() + offset, std::min(length, limit - offset));
          return true;
        });
    if (!reply.content_type) res.set_header(kNoContentType, "1");
  }

  // A known path with a method it does not serve falls through to the 404 at the end.
  Reply control(const Incoming& in) {
    const std::string& what = in.raw_path;
    if (what == "/__fake/requests") {
      std::lock_guard lock(log_mutex);
      if (in.method == "GET") return Reply{200, Json::array(log).dump()};
      if (in.method == "DELETE") {
        Json reply =
            Json::object({{"cleared", Json::integer(static_cast<std::int64_t>(log.size()))}});
        log.clear();
        return Reply{200, reply.dump()};
      }
    }
    if (what == "/__fake/faults") {
      std::lock_guard lock(log_mutex);
      if (in.method == "GET") {
        Json list = Json::array();
        for (const auto& f : faults) {
          // Spent faults, those whose remaining count has reached zero, drop out of the list,
          // though they stay in faults.
          if (f.remaining != 0) list.push(f.to_json());
        }
        return Reply{200, list.dump()};
      }
      if (in.method == "DELETE") {
        faults.clear();
        return Reply{200, "{}"};
      }
    }
    if (what == "/__fake/fault" && in.method == "POST") return add_faults(in.body);
    if (what == "/__fake/submissions" && in.method == "GET") return submissions();
    if (what == "/__fake/shutdown" && in.method == "POST") {
      stop();
      return Reply{200, "{}"};
    }
    // The body must be an object with a string "hold"; anything else, unparsable JSON included,
    // gets a 400.
    if (what == "/__fake/release" && in.method == "POST") {
      auto json = parse_json(in.body);
      const Json* name = json && json->is_object() ? json->find("hold") : nullptr;
      if (name == nullptr || !name->is_string())
        return error_reply(400, "release body: expected {\"hold\": NAME}");
      release(name->as_string());
      return Reply{200, "{}"};
    }
    if (what == "/__fake/held" && in.method == "GET") {
      Json list = Json::array();
      std::lock_guard lock(hold_mutex);
      for (const auto& name : held) list.push(Json::string(name));
      return Reply{200, list.dump()};
    }
    return error_reply(404, fmt::format("No control endpoint {} {}", in.method, what));
  }

  // Takes one fault object or an array of them. Every entry is parsed before any is added, so one
  // bad entry leaves the list unchanged. New faults go after the existing ones, so earlier faults
  // match first.
  Reply add_faults(std::string_view body) {
    auto json = parse_json(body);
    if (!json) return error_reply(400, fmt::format("fault body: {}", json.error()));
    std::vector<Fault> added;
    Json::Array nodes = json->is_array() ? json->items() : Json::Array{*json};
    for (const auto& node : nodes) {
      auto fault = fault_from_json(node);
      if (!fault) return error_reply(400, fault.error());
      added.push_back(std::move(*fault));
    }
    std::lock_guard lock(log_mutex);
    faults.insert(faults.end(), added.begin(), added.end());
    return Reply{
        200,
        Json::object({{"added", Json::integer(static_cast<std::int64_t>(added.size()))}}).dump()};
  }

  // A snapshot taken under the state's mutex; it gives each archive's size, not its bytes.
  Reply submissions() {
    Json list = Json::array();
    std::lock_guard lock(state.mutex);
    for (const auto& s : state.submissions) {
      list.push(
          Json::object({{"id", Json::integer(s.id)},
                        {"exercise_id", Json::integer(s.exercise_id)},
                        {"user_id", Json::integer(s.user_id)},
                        {"paste", Json::boolean(s.paste)},
                        {"message_for_paste", Json::optional_string(s.message_for_paste)},
                        {"request_review", Json::boolean(s.requests_review)},
                        {"message_for_reviewer", Json::optional_string(s.message_for_reviewer)},
                        {"locale", Json::optional_string(s.locale)},
                        {"size", Json::integer(static_cast<std::int64_t>(s.archive.size()))},
                        {"file", Json::optional_string(s.saved_as)},
                        {"parts", s.parts},
                        {"polls", Json::integer(static_cast<std::int64_t>(s.polls))}}));
    }
    return Reply{200, list.dump()};
  }

  void install_routes() {
    // One catch-all per method: routing, faults and logging are ours, done on
    // the raw path so that the server sees the client's percent-encoding.
    const std::string any = "[\\s\\S]*";
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
      Incoming in = incoming_from(req);
      in.body = req.body;
      serve(res, std::move(in));
    };
    http.Get(any, plain);
    http.Delete(any, plain);
    http.Put(any, plain);
    http.Patch(any, plain);
    // POST reads its body through the content reader. For multipart, each part header starts a new
    // Part and the data that follows is appended to the last one. Any other body is collected raw.
    http.Post(any, [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
      Incoming in = incoming_from(req);
      if (req.is_multipart_form_data()) {
        in.multipart = true;
        reader(
            [&in](const httplib::MultipartFormData& header) {
              in.parts.push_back(Part{header.name, header.filename, header.content_type, {}});
              return true;
            },
            [&in](const char* data, std::size_t length) {
              in.parts.back().content.append(data, length);
              return true;
            });
      } else {
        reader([&in](const char* data, std::size_t length) {
          in.body.append(data, length);
          return true;
        });
      }
      serve(res, std::move(in));
    });
    // A handler that throws gets a 500 with error_reply's body. No record is logged for it when
    // the throw comes before add_log, though a fault may already have been counted down.
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          Reply r = error_reply(500, "the fake server failed on this request");
          res.status = r.status;
          res.set_content(r.body, r.content_type.value_or(""));
        });
    // The library gives every body a Content-Type; the last hook before the
    // headers go out takes it away again from replies that must have none.
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      // Removes the marker together with the Content-Type the library added.
      if (!res.has_header(kNoContentType)) return;
      res.headers.erase(kNoContentType);
      res.headers.erase("Content-Type");
    });
    http.set_payload_max_length(kMaxBody);
    // A reply's second write would otherwise wait for the client's delayed
    // acknowledgement on a kept-alive connection (some 40 ms a request).
    http.set_tcp_nodelay(true);
    // Delayed replies must not hold up the others (the client downloads on four threads).
    http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  }
};

FakeCourseServer::FakeCourseServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FakeCourseServer::~FakeCourseServer() = default;

// Token look-up maps each starting token to its user; a token listed under two users ends up with
// the later one. Scenario faults are parsed with their index in the error. The log file is opened
// for appending, so earlier records stay.
std::expected<std::unique_ptr<FakeCourseServer>, std::string> FakeCourseServer::create(
    const ServerOptions& options) {
  auto scenario = load_scenario(options.scenario_dir);
  if (!scenario) return std::unexpected(scenario.error());
  auto impl = std::make_unique<Impl>();
  impl->delay_ms = options.delay_ms;
  State& st = impl->state;
  st.scenario = std::move(*scenario);
  st.submission_dir = options.submission_dir;
  std::uint32_t max_id = 0;
  for (const auto& u : st.scenario.users) {
    for (const auto& t : u.tokens) st.tokens[t] = u.id;
  }
  for (const auto& c : st.scenario.courses) {
    for (const auto& e : c.exercises) {
      for (const auto& s : e.submissions) max_id = std::max(max_id, s.id);
    }
  }
  // Old submission ids up to 1200 give 1201; ids up to 50, or none, give 1001. New ids are
  // therefore always above the old ones.
  st.next_submission_id = std::max<std::uint32_t>(max_id + 1, 1001);
  for (std::size_t i = 0; i < st.scenario.faults.size(); ++i) {
    auto fault = fault_from_json(st.scenario.faults[i]);
    if (!fault)
      return std::unexpected(fmt::format("scenario.json: faults[{}]: {}", i, fault.error()));
    impl->faults.push_back(std::move(*fault));
  }
  if (options.request_log) {
    impl->log_file.open(*options.request_log, std::ios::app);
    if (!impl->log_file)
      return std::unexpected(fmt::format("cannot open {}", options.request_log->string()));
  }
  impl->port = options.port;
  impl->install_routes();
  return std::unique_ptr<FakeCourseServer>(new FakeCourseServer(std::move(impl)));
}

// Port 0 lets the system pick a port. base_url is set here and every record's URL is built from
// it, so bind must come before requests are served.
std::expected<int, std::string> FakeCourseServer::bind() {
  const char* host = "127.0.0.1";
  int port = impl_->port;
  if (port == 0) {
    port = impl_->http.bind_to_any_port(host);
    if (port < 0) return std::unexpected("cannot bind 127.0.0.1");
  } else if (!impl_->http.bind_to_port(host, port)) {
    return std::unexpected(fmt::format("cannot bind 127.0.0.1:{}", port));
  }
  impl_->port = port;
  impl_->state.base_url = fmt::format("http://127.0.0.1:{}", port);
  return port;
}

bool FakeCourseServer::listen() {
  bool ok = impl_->http.listen_after_bind();
  // Set even when listen fails, so that the wait loop in stop ends.
  impl_->listen_ended = true;
  return ok;
}

void FakeCourseServer::stop() {
  // The HTTP library ignores a stop that comes before its loop runs, and a
  // signal may come that early: wait for the loop (or for its end) first.
  while (!impl_->http.is_running() && !impl_->listen_ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->stop();
}

}  // namespace fakeserver
