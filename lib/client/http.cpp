#include "client/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/curl_api.h"
#include "util/invariant.h"

namespace velk {

namespace {

using detail::loaded_curl_api;

// RAII for the libcurl handles; the order of release matters and is kept
// by the members' order in `Transfer`.
struct EasyFree {
  void operator()(CURL* h) const { loaded_curl_api().easy_cleanup(h); }
};
struct MultiFree {
  void operator()(CURLM* h) const { loaded_curl_api().multi_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { loaded_curl_api().slist_free_all(l); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { loaded_curl_api().mime_free(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;
using Mime = std::unique_ptr<curl_mime, MimeFree>;

bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// The URL that sent the final reply, when it is not the one asked for.
std::optional<Url> redirect_target(const detail::CurlApi& curl, CURL* easy) {
  long redirects = 0;
  char* effective = nullptr;
  if (curl.easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK || redirects == 0 ||
      curl.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      effective == nullptr)
    return std::nullopt;
  auto url = Url::parse(effective);
  if (!url) return std::nullopt;
  auto bare = Url::parse(url->origin() + url->path());
  return bare ? std::optional<Url>(std::move(*bare)) : std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
    case HttpMethod::Patch:
      return "PATCH";
  }
  return "GET";
}

MultipartForm& MultipartForm::text(std::string name, std::string value) {
  parts_.push_back(Part{std::move(name), std::nullopt, std::move(value)});
  return *this;
}

MultipartForm& MultipartForm::file(std::string name, std::string file_name, std::string bytes) {
  parts_.push_back(Part{std::move(name), std::move(file_name), std::move(bytes)});
  return *this;
}

// ---------------------------------------------------------------------------
// The shared caches.

// Made by the first request rather than with the client, so that a
// program that builds a client and never sends loads no libcurl.
struct HttpClient::Share {
  std::once_flag once;
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() = default;
  ~Share() {
    if (handle) loaded_curl_api().share_cleanup(handle);
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  CURLSH* get(const detail::CurlApi& curl) {
    std::call_once(once, [&] {
      handle = curl.share_init();
      if (!handle) invariant_failed("failed to set up libcurl");
      curl.share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
      curl.share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
      curl.share_setopt(handle, CURLSHOPT_USERDATA, this);
      curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    });
    return handle;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

HttpClient::HttpClient(HttpConfig config) : config_(config), share_(std::make_unique<Share>()) {}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::create(HttpConfig config) {
  return std::shared_ptr<HttpClient>(new HttpClient(config));
}

HttpRequest HttpClient::request(HttpMethod method, Url url) {
  return HttpRequest(shared_from_this(), method, std::move(url));
}

// ---------------------------------------------------------------------------
// Requests.

struct HttpRequest::Spec {
  std::shared_ptr<HttpClient> client;
  HttpMethod method;
  Url url;
  std::vector<QueryPair> query;
  std::vector<std::string> headers;  // "Name: value" lines
  std::variant<std::monostate, std::string, MultipartForm> body;
  bool follow = true;
  std::optional<HttpClientError> fault;
};

HttpRequest::HttpRequest(std::shared_ptr<HttpClient> client, HttpMethod method, Url url)
    : spec_(std::make_unique<Spec>(
          Spec{std::move(client), method, std::move(url), {}, {}, {}, true, {}})) {}
HttpRequest::HttpRequest(HttpRequest&&) noexcept = default;
HttpRequest& HttpRequest::operator=(HttpRequest&&) noexcept = default;
HttpRequest::~HttpRequest() = default;

HttpRequest& HttpRequest::query(std::span<const QueryPair> pairs) {
  spec_->query.insert(spec_->query.end(), pairs.begin(), pairs.end());
  return *this;
}

HttpRequest& HttpRequest::query(std::string name, std::string value) {
  spec_->query.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  // A line break would start a header of the sender's choosing; the value
  // itself is never repeated in the error, as it may be a secret.
  if (!valid_header_value(value) || !valid_header_value(name) ||
      name.find(':') != std::string::npos) {
    if (!spec_->fault)
      spec_->fault =
          HttpClientError(HttpClientError::Kind::InvalidHeader,
                          fmt::format("the value of header {} holds a control character", name));
    return *this;
  }
  spec_->headers.push_back(fmt::format("{}: {}", name, value));
  return *this;
}

HttpRequest& HttpRequest::form(std::span<const QueryPair> pairs) {
  header("Content-Type", "application/x-www-form-urlencoded");
  spec_->body = form_urlencode_pairs(pairs);
  return *this;
}

HttpRequest& HttpRequest::multipart(MultipartForm form) {
  spec_->body = std::move(form);
  return *this;
}

HttpRequest& HttpRequest::follow_redirects(bool follow) {
  spec_->follow = follow;
  return *this;
}

HttpMethod HttpRequest::method() const { return spec_->method; }
const Url& HttpRequest::url() const { return spec_->url; }

// ---------------------------------------------------------------------------
// A transfer in progress: one easy handle in a multi handle of its own,
// driven only while the reader wants bytes, so a body is streamed without
// being held whole.

struct HttpResponse::Transfer {
  std::shared_ptr<HttpClient> client;  // keeps the shared caches alive
  std::string url_text;
  std::string post_body;
  std::optional<MultipartForm> form;
  Slist headers;
  Mime mime;
  MultiHandle multi;
  EasyHandle easy;
  bool in_multi = false;
  char error_buffer[CURL_ERROR_SIZE] = {};

  bool follow = true;
  std::uint16_t status = 0;
  std::optional<Url> redirected_to;
  std::vector<std::pair<std::string, std::string>> reply_headers;
  bool has_location = false;
  bool headers_final = false;
  std::string body;
  std::size_t body_pos = 0;
  bool done = false;
  CURLcode result = CURLE_OK;

  // Stall detection: the byte counts in both directions and when they last moved.
  std::chrono::steady_clock::duration stall_limit{};
  std::chrono::steady_clock::time_point last_progress{};
  curl_off_t last_down = -1;
  curl_off_t last_up = -1;
  bool stalled = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (in_multi) loaded_curl_api().multi_remove_handle(multi.get(), easy.get());
    easy.reset();  // before the mime parts and header list it points to
  }

  [[nodiscard]] bool ready() const { return headers_final || body_pos < body.size() || done; }
  [[nodiscard]] bool has_body_bytes() const { return body_pos < body.size(); }

  // Runs libcurl until `enough()` holds or the transfer ends.
  template <typename F>
  void drive(F enough) {
    const detail::CurlApi& curl = loaded_curl_api();
    // Time the reader spent away from the transfer is no stall.
    last_progress = std::chrono::steady_clock::now();
    while (!enough() && !done) {
      int running = 0;
      CURLMcode mc = curl.multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* msg = curl.multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      if (mc != CURLM_OK && !done) {
        done = true;
        result = CURLE_FAILED_INIT;
        std::snprintf(error_buffer, sizeof error_buffer, "%s", curl.multi_strerror(mc));
      }
      if (enough() || done) break;
      // libcurl shortens the wait to its own next time-out.
      curl.multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }

  [[nodiscard]] HttpClientError error() const {
    if (stalled && result == CURLE_ABORTED_BY_CALLBACK)
      return HttpClientError(
          HttpClientError::Kind::Timeout,
          fmt::format("no data moved for {} seconds",
                      std::chrono::duration_cast<std::chrono::seconds>(stall_limit).count()));
    return HttpClientError::from_curl(result,
                                      std::string_view(error_buffer, std::strlen(error_buffer)));
  }

  // libcurl's own low-speed limit averages over a window of seconds, so a
  // quick upload hides a stalled reply for a while; this counts from the
  // last byte that moved either way.
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    if (down != t->last_down || up != t->last_up) {
      t->last_down = down;
      t->last_up = up;
      t->last_progress = now;
      return 0;
    }
    if (now - t->last_progress < t->stall_limit) return 0;
    t->stalled = true;
    return 1;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new reply (after a 1xx or a followed redirect) starts afresh.
      t->reply_headers.clear();
      t->has_location = false;
      t->headers_final = false;
      std::size_t sp = line.find(' ');
      unsigned code = 0;
      for (std::size_t i = sp + 1; sp != std::string_view::npos && i < line.size() && i < sp + 4;
           ++i)
        code = code * 10 + static_cast<unsigned>(line[i] - '0');
      t->status = static_cast<std::uint16_t>(code);
    } else if (trim(line).empty()) {
      // The codes that libcurl follows when a Location comes with them.
      const std::uint16_t s = t->status;
      bool followed = t->follow && t->has_location &&
                      (s == 301 || s == 302 || s == 303 || s == 307 || s == 308);
      if (s >= 200 && !followed) t->headers_final = true;
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view name = trim(line.substr(0, colon));
      std::string_view value = trim(line.substr(colon + 1));
      if (iequals(name, "location")) t->has_location = true;
      t->reply_headers.emplace_back(std::string(name), std::string(value));
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->body_pos == t->body.size()) {
      t->body.clear();
      t->body_pos = 0;
    }
    t->body.append(data, size * count);
    return size * count;
  }

  struct PartReader {
    const std::string* bytes;
    std::size_t pos;
  };
  std::vector<PartReader> part_readers;

  static size_t read_part(char* buffer, size_t size, size_t count, void* arg) {
    auto* r = static_cast<PartReader*>(arg);
    std::size_t n = std::min(size * count, r->bytes->size() - r->pos);
    std::memcpy(buffer, r->bytes->data() + r->pos, n);
    r->pos += n;
    return n;
  }
  static int seek_part(void* arg, curl_off_t offset, int origin) {
    auto* r = static_cast<PartReader*>(arg);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > r->bytes->size())
      return CURL_SEEKFUNC_CANTSEEK;
    r->pos = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // A body goes in as it is held: a form text copied once, the file parts
  // of a multipart form streamed from the form's own bytes.
  void set_body(std::variant<std::monostate, std::string, MultipartForm> content,
                bool has_method_body) {
    const detail::CurlApi& curl = loaded_curl_api();
    CURL* e = easy.get();
    if (auto* text = std::get_if<std::string>(&content)) {
      post_body = std::move(*text);
    } else if (auto* f = std::get_if<MultipartForm>(&content)) {
      form = std::move(*f);
      mime.reset(curl.mime_init(e));
      if (!mime) invariant_failed("failed to set up libcurl");
      part_readers.reserve(form->parts().size());
      for (const auto& part : form->parts()) {
        curl_mimepart* p = curl.mime_addpart(mime.get());
        curl.mime_name(p, part.name.c_str());
        if (part.file_name) {
          part_readers.push_back({&part.content, 0});
          curl.mime_data_cb(p, static_cast<curl_off_t>(part.content.size()), &read_part, &seek_part,
                            nullptr, &part_readers.back());
          curl.mime_filename(p, part.file_name->c_str());
        } else {
          curl.mime_data(p, part.content.data(), part.content.size());
        }
      }
      curl.easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
      return;
    } else if (!has_method_body) {
      return;
    }
    // Without a body of its own a POST would read one from standard input.
    curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body.size()));
    curl.easy_setopt(e, CURLOPT_POSTFIELDS, post_body.c_str());
  }
};

std::expected<HttpResponse, HttpClientError> HttpRequest::send() {
  Spec& spec = *spec_;
  if (spec.fault) return std::unexpected(std::move(*spec.fault));
  const auto& loaded = detail::curl_api();
  if (!loaded)
    return std::unexpected(HttpClientError(HttpClientError::Kind::Other, loaded.error()));
  const detail::CurlApi& curl = *loaded;
  const HttpConfig& config = spec.client->config();

  auto t = std::make_unique<HttpResponse::Transfer>();
  t->client = spec.client;
  t->follow = spec.follow;
  t->url_text = spec.url.with_query_pairs(spec.query).as_str();
  t->easy.reset(curl.easy_init());
  t->multi.reset(curl.multi_init());
  if (!t->easy || !t->multi) invariant_failed("failed to set up libcurl");
  CURL* e = t->easy.get();

  curl.easy_setopt(e, CURLOPT_URL, t->url_text.c_str());
  curl.easy_setopt(e, CURLOPT_SHARE, spec.client->share_->get(curl));
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
  // Peers are always verified; nothing in the program can switch that off.
  curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // A proxy's reply to CONNECT is no reply of the server's.
  curl.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, spec.follow ? 1L : 0L);
  curl.easy_setopt(e, CURLOPT_MAXREDIRS, config.max_redirects);
  // HTTP/1.1 only: libcurl cannot multiplex one shared connection across threads.
  curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
  t->stall_limit = config.stall_timeout;
  curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpResponse::Transfer::on_progress);
  curl.easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  switch (spec.method) {
    case HttpMethod::Get:
      break;
    case HttpMethod::Post:
      curl.easy_setopt(e, CURLOPT_POST, 1L);
      break;
    default:
      curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(method_name(spec.method)).c_str());
      break;
  }
  t->set_body(std::move(spec.body), spec.method != HttpMethod::Get);
  if (spec.method != HttpMethod::Get) {
    // No waiting for "100 Continue" before a larger body.
    spec.headers.emplace_back("Expect:");
  }
  curl_slist* list = nullptr;
  for (const auto& h : spec.headers) {
    curl_slist* next = curl.slist_append(list, h.c_str());
    if (!next) invariant_failed("failed to set up libcurl");
    list = next;
  }
  t->headers.reset(list);
  curl.easy_setopt(e, CURLOPT_HTTPHEADER, list);

  if (curl.multi_add_handle(t->multi.get(), e) != CURLM_OK)
    invariant_failed("failed to set up libcurl");
  t->in_multi = true;

  HttpResponse::Transfer& tr = *t;
  tr.drive([&tr] { return tr.ready(); });
  if (tr.done && tr.result != CURLE_OK && !tr.headers_final && !tr.has_body_bytes())
    return std::unexpected(tr.error());
  tr.redirected_to = redirect_target(curl, e);
  return HttpResponse(std::move(t));
}

// ---------------------------------------------------------------------------
// Responses.

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const { return transfer_->status; }

const std::optional<Url>& HttpResponse::redirected_to() const { return transfer_->redirected_to; }

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  const auto& headers = transfer_->reply_headers;
  for (auto it = headers.rbegin(); it != headers.rend(); ++it)
    if (iequals(it->first, name)) return std::string_view(it->second);
  return std::nullopt;
}

std::expected<std::size_t, HttpClientError> HttpResponse::read(std::span<char> buffer) {
  Transfer& t = *transfer_;
  if (buffer.empty()) return 0;
  t.drive([&t] { return t.has_body_bytes(); });
  if (t.has_body_bytes()) {
    std::size_t n = std::min(buffer.size(), t.body.size() - t.body_pos);
    std::memcpy(buffer.data(), t.body.data() + t.body_pos, n);
    t.body_pos += n;
    return n;
  }
  if (t.result != CURLE_OK) return std::unexpected(t.error());
  return 0;
}

std::expected<std::string, HttpClientError> HttpResponse::read_to_end(std::size_t limit) {
  std::string out;
  // The announced size, when it is within the limit, is taken at its word for
  // the first allocation only: a body that grows step by step is copied
  // again at each step, and a large reply (a course's exercise list) pays
  // for that on the way to every command's result.
  if (auto length = header("Content-Length")) {
    std::size_t announced = 0;
    const auto* end = length->data() + length->size();
    if (auto [at, ec] = std::from_chars(length->data(), end, announced);
        ec == std::errc() && at == end && announced <= limit)
      out.reserve(announced);
  }
  std::array<char, 16384> buffer;
  for (;;) {
    auto n = read(buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return out;
    if (out.size() + *n > limit) return std::unexpected(HttpClientError::body_too_large(limit));
    out.append(buffer.data(), *n);
  }
}

}  // namespace velk
