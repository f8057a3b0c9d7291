// The service client's request pipeline against a local server: small JSON
// replies over a reused connection and over a fresh client each time, a
// large download streamed into a sink (with the growth of the peak
// resident memory, which must stay far below the body's size), four
// threads downloading through copies of one client, and the curl command
// fetching the same body for comparison.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/skelvo_client.h"
#include "decode/record.h"
#include "util/process.h"

namespace {

// 64 KiB per write of the large-body provider.
constexpr std::size_t kChunk = 1 << 16;

struct Org {
  std::string name;
  std::string slug;
  // One static descriptor maps the JSON keys name and slug; the reply's other keys have no field
  // in it.
  static const velk::RecordDesc& describe() {
    static const velk::RecordDesc desc(
        "Organization", {velk::field<&Org::name>("name"), velk::field<&Org::slug>("slug")});
    return desc;
  }
};

// One server for the whole run: /org.json and /big/{MiB}.
class LocalServer {
 public:
  LocalServer() {
    server_.Get("/api/v8/org.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          R"([{"name":"Velk Demo University","slug":"velk-demo","information":"","logo_path":"",)"
          R"("pinned":true},{"name":"Other","slug":"other-org","information":"","logo_path":"",)"
          R"("pinned":false}])",
          "application/json");
    });
    server_.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The path number is in MiB, so /big/64 serves 64 << 20 = 67108864 bytes.
      const std::size_t size = std::stoul(req.matches[1]) << 20;
      static const std::string chunk(kChunk, 'x');
      res.set_content_provider(size, "application/zip",
                               [size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 sink.write(chunk.data(), std::min(kChunk, size - offset));
                                 return true;
                               });
    });
    // Without it the reply's second write waits for a delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // Binding to a free loopback port first makes the port known before the listening thread
    // starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalServer() {
    // stop must come before join, since listen_after_bind blocks until the server is stopped.
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

LocalServer& server() {
  // Built on first use and kept until program exit, so every benchmark shares one server and one
  // port.
  static LocalServer s;
  return s;
}

velk::SkelvoClient make_client() {
  // The root text is built from a fixed prefix and a port number, and the parse result is
  // dereferenced without a check.
  return velk::SkelvoClient::client_new(*velk::Url::parse(server().root()), "velkterm", "1.1.2");
}

class CountingWriter final : public velk::ByteWriter {
 public:
  // Counts and discards the bytes, so no copy of the body is held by the sink.
  std::expected<void, velk::IoError> write(std::string_view bytes) override {
    count += bytes.size();
    return {};
  }
  std::size_t count = 0;
};

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is the peak resident size in KiB, and it can only grow.
  return usage.ru_maxrss;
}

void BM_GetJsonOneClient(benchmark::State& state) {
  velk::SkelvoClient client = make_client();
  const velk::Url url = *client.join_url("/api/v8/org.json");
  for (auto _ : state) {
    auto orgs = client.get_json<std::vector<Org>>(url);
    if (!orgs) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetJsonOneClient)->UseRealTime();

void BM_GetJsonNewClientEach(benchmark::State& state) {
  for (auto _ : state) {
    velk::SkelvoClient client = make_client();
    auto orgs = client.get_json<std::vector<Org>>(*client.join_url("/api/v8/org.json"));
    if (!orgs) state.SkipWithError("request failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetJsonNewClientEach)->UseRealTime();

void BM_Download(benchmark::State& state) {
  velk::SkelvoClient client = make_client();
  const velk::Url url = *client.join_url("/big/" + std::to_string(state.range(0)));
  const long rss_before = peak_rss_kib();
  for (auto _ : state) {
    CountingWriter sink;
    if (!client.download_to_writer(url, sink)) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  // The peak is read once before and once after all iterations. A rise near 0 means the 64 MiB
  // bodies were streamed without ever being held whole.
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
}
BENCHMARK(BM_Download)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadFourThreads(benchmark::State& state) {
  velk::SkelvoClient client = make_client();
  const velk::Url url = *client.join_url("/big/" + std::to_string(state.range(0)));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([copy = client, &url] {
        CountingWriter sink;
        (void)copy.download_to_writer(url, sink);
      });
    for (auto& t : threads) t.join();
  }
  // Four downloads of 16 MiB each per iteration.
  state.SetBytesProcessed(state.iterations() * 4 * (state.range(0) << 20));
}
BENCHMARK(BM_DownloadFourThreads)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command a user would otherwise reach for, process start included.
void BM_CurlCommandDownload(benchmark::State& state) {
  const std::string url = server().root() + "/big/" + std::to_string(state.range(0));
  for (auto _ : state) {
    velk::ProcessSpec curl("curl");
    curl.args({"-s", "-o", "/dev/null", url});
    // A missing curl marks the benchmark as skipped and leaves the loop at once.
    auto child = velk::ChildProcess::spawn(curl, false);
    if (!child) {
      state.SkipWithError("no curl command");
      break;
    }
    (void)child->wait();
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_CurlCommandDownload)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
