/*
 * Starts the fake course server binary as a child process and gives tests an HTTP handle to its
 * control endpoints. The constructor spawns it with port 0 and piped stdin and stdout, reads the
 * first stdout line to learn the port, and keeps the child, both pipes and an httplib client
 * together in Process. Every later call goes through that client to a /__fake/ path: requests()
 * decodes the JSON log through the LoggedRequest and LoggedPart record descriptions and copies it
 * into RecordedRequest values, while the fault calls add, await, release and clear server-side
 * faults. The destructor asks the server to shut down, kills it only when that request gets no
 * response, and then reaps it.
 */
#include "support/fake_course_server.h"

#include <httplib.h>
#include <poll.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "decode/json.h"
#include "decode/record.h"
#include "util/process.h"

namespace velk::testing {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Decoding shape for one logged multipart part; it mirrors RecordedPart field for field, and
// describe() maps each field to the JSON key of the same name.
struct LoggedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::uint64_t size = 0;
  std::optional<std::string> value;
  static const RecordDesc& describe() {
    static const RecordDesc desc("Part", {
                                             field<&LoggedPart::name>("name"),
                                             field<&LoggedPart::filename>("filename"),
                                             field<&LoggedPart::content_type>("content_type"),
                                             field<&LoggedPart::size>("size"),
                                             field<&LoggedPart::value>("value"),
                                         });
    return desc;
  }
};

// Decoding shape for one logged request; query_pairs and form are decoded as lists of string lists
// and only become pairs through to_pairs in requests().
struct LoggedRequest {
  std::uint64_t seq = 0;
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::vector<std::string>> query_pairs;
  std::map<std::string, std::string> headers;
  std::uint64_t body_size = 0;
  std::optional<std::vector<std::vector<std::string>>> form;
  std::optional<std::vector<LoggedPart>> parts;
  std::uint32_t status = 0;
  static const RecordDesc& describe() {
    static const RecordDesc desc("Request", {
                                                field<&LoggedRequest::seq>("seq"),
                                                field<&LoggedRequest::method>("method"),
                                                field<&LoggedRequest::path>("path"),
                                                field<&LoggedRequest::query>("query"),
                                                field<&LoggedRequest::query_pairs>("query_pairs"),
                                                field<&LoggedRequest::headers>("headers"),
                                                field<&LoggedRequest::body_size>("body_size"),
                                                field<&LoggedRequest::form>("form"),
                                                field<&LoggedRequest::parts>("parts"),
                                                field<&LoggedRequest::status>("status"),
                                            });
    return desc;
  }
};

// Any inner list of other than two strings, e.g. ["a"] or ["a","b","c"], throws instead of being
// dropped, so a malformed log fails the test rather than yielding short pairs.
Pairs to_pairs(const std::vector<std::vector<std::string>>& lists) {
  Pairs out;
  for (const auto& l : lists) {
    if (l.size() != 2) throw std::runtime_error("fake server: a logged pair is not two strings");
    out.emplace_back(l[0], l[1]);
  }
  return out;
}

// The first line the child writes, within the time-out.
std::string read_first_line(const File& out, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Chunks are appended until a newline shows up; bytes read past that newline are discarded by
  // the final substr.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is recomputed on each pass, so several short reads together still cannot
    // exceed the overall time-out.
    if (left.count() <= 0) break;
    pollfd p{out.fd(), POLLIN, 0};
    // A poll time-out or error ends the loop with whatever was read so far.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    auto n = out.read(buffer);
    // A failed read or end of file (the child exited) also ends the loop.
    if (!n || *n == 0) break;
    line.append(buffer, *n);
  }
  // Without any newline the whole buffer comes back, e.g. "" after a silent child, which the
  // caller's prefix check then rejects.
  return line.substr(0, line.find('\n'));
}

}  // namespace

// Exact std::map lookup: "Content-Type" does not find a header logged as "content-type".
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

struct FakeCourseServer::Process {
  ChildProcess child;
  File stdin_pipe;   // its end stops the server, also when this process dies
  File stdout_pipe;  // kept open: the server must not meet a closed pipe
  std::unique_ptr<httplib::Client> control;
};

FakeCourseServer::FakeCourseServer() : FakeCourseServer(Options{}) {}

FakeCourseServer::FakeCourseServer(Options options) {
  ProcessSpec spec{std::filesystem::path(VELK_FAKE_COURSE_SERVER_BIN)};
  // Port 0 leaves the choice to the server, which reports it on its first stdout line;
  // --stop-on-stdin-eof ties its life to the stdin pipe kept in Process.
  spec.args({"--scenario", options.scenario.string(), "--port", "0", "--stop-on-stdin-eof"});
  for (auto& a : options.extra_args) spec.arg(a);
  spec.stdout_mode = Stdio::Piped;
  spec.stdin_mode = Stdio::Piped;
  auto child = ChildProcess::spawn(spec, false);
  if (!child)
    throw std::runtime_error("fake server: cannot start " +
                             std::string(VELK_FAKE_COURSE_SERVER_BIN));
  File in = child->take_stdin();
  File out = child->take_stdout();
  const std::string line = read_first_line(out, std::chrono::seconds(20));
  constexpr std::string_view kPrefix = "listening on 127.0.0.1:";
  // An error message, or an empty string after a time-out or EOF, means no usable server; the
  // child is killed and reaped so it does not outlive the failed constructor.
  if (!line.starts_with(kPrefix)) {
    (void)child->kill();
    (void)child->wait();
    throw std::runtime_error("fake server did not start: \"" + line + "\"");
  }
  port_ = static_cast<std::uint16_t>(std::stoul(line.substr(kPrefix.size())));
  auto control = std::make_unique<httplib::Client>("127.0.0.1", port_);
  // Both time-outs are in seconds; the long read time-out leaves room for control requests that
  // the server answers slowly.
  control->set_connection_timeout(10);
  control->set_read_timeout(30);
  process_ = std::make_unique<Process>(
      Process{std::move(*child), std::move(in), std::move(out), std::move(control)});
}

FakeCourseServer::~FakeCourseServer() {
  if (!process_) return;
  // Any response, whatever its status, is taken as the server stopping by itself; only a transport
  // failure leads to SIGKILL before the reap.
  auto res = process_->control->Post("/__fake/shutdown");
  if (!res) (void)process_->child.kill();
  (void)process_->child.wait();
}

std::filesystem::path FakeCourseServer::sample_scenario() {
  return std::filesystem::path(VELK_FAKE_COURSE_SERVER_SCENARIOS) / "sample";
}

std::string FakeCourseServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeCourseServer::control_get(std::string_view path) const {
  auto res = process_->control->Get(std::string(path));
  // A transport failure and any non-200 status both throw; the body is returned only for 200.
  if (!res || res->status != 200)
    throw std::runtime_error("fake server: GET " + std::string(path) + " failed");
  return res->body;
}

std::vector<RecordedRequest> FakeCourseServer::requests() const {
  // A log that does not match the LoggedRequest description throws with the decoder's message
  // instead of returning a partial list.
  auto logged = decode_json<std::vector<LoggedRequest>>(control_get("/__fake/requests"));
  if (!logged) throw std::runtime_error("fake server: request log: " + logged.error().message());
  std::vector<RecordedRequest> out;
  for (auto& l : *logged) {
    RecordedRequest r;
    r.seq = l.seq;
    r.method = std::move(l.method);
    r.path = std::move(l.path);
    r.query = std::move(l.query);
    r.query_pairs = to_pairs(l.query_pairs);
    r.headers = std::move(l.headers);
    r.body_size = l.body_size;
    // form and parts stay nullopt when the log has none, so "no body of that kind" stays distinct
    // from an empty one.
    if (l.form) r.form = to_pairs(*l.form);
    if (l.parts) {
      r.parts.emplace();
      for (auto& p : *l.parts)
        r.parts->push_back({std::move(p.name), std::move(p.filename), std::move(p.content_type),
                            p.size, std::move(p.value)});
    }
    r.status = l.status;
    out.push_back(std::move(r));
  }
  return out;
}

void FakeCourseServer::clear_requests() const {
  auto res = process_->control->Delete("/__fake/requests");
  if (!res || res->status != 200) throw std::runtime_error("fake server: clearing the log failed");
}

void FakeCourseServer::add_fault(std::string_view json) const {
  auto res = process_->control->Post("/__fake/fault", std::string(json), "application/json");
  if (!res) throw std::runtime_error("fake server: adding a fault failed");
  // A transport failure and a refusal throw separately; a refusal carries the server's response
  // body, so a bad fault's reason reaches the test output.
  if (res->status != 200) throw std::runtime_error("fake server: fault refused: " + res->body);
}

void FakeCourseServer::wait_held(std::string_view name) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string quoted = "\"";
  quoted.append(name).push_back('"');
  // A plain substring search in the body: for name "upload" it looks for "\"upload\"" including
  // the quotes, so "uploads" does not match.
  while (control_get("/__fake/held").find(quoted) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("fake server: no request was held as " + quoted);
    // Polls every 5 ms until the 60 s deadline; each round is a full control GET, which throws if
    // the server stops answering.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FakeCourseServer::release(std::string_view name) const {
  // The JSON is built by concatenation: name "upload" gives {"hold": "upload"}.
  std::string body = "{\"hold\": \"";
  body.append(name).append("\"}");
  auto res = process_->control->Post("/__fake/release", body, "application/json");
  if (!res || res->status != 200) throw std::runtime_error("fake server: release failed");
}

void FakeCourseServer::clear_faults() const {
  auto res = process_->control->Delete("/__fake/faults");
  if (!res || res->status != 200)
    throw std::runtime_error("fake server: clearing the faults failed");
}

}  // namespace velk::testing
