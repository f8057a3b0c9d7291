#pragma once

// What the client's tests share: a fake server per test suite, clients made
// against it, a small reply record, and a port where nothing listens.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "client/skelvo_client.h"
#include "decode/json_writer.h"
#include "decode/record.h"
#include "support/fake_course_server.h"

namespace velk::client_test {

/// The two fields of an organisation that the tests look at.
struct Org {
  std::string name;
  std::string slug;
  static const RecordDesc& describe() {
    static const RecordDesc desc("Organization",
                                 {field<&Org::name>("name"), field<&Org::slug>("slug")});
    return desc;
  }
};

/// A text as a JSON string literal, for fault bodies.
inline std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

inline Url parse_url(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) throw std::runtime_error("bad test URL " + text);
  return *url;
}

/// A suite whose tests share one fake server; each test starts with an
/// empty request log and no faults.
class FakeServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<velk::testing::FakeCourseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    server().clear_requests();
    server().clear_faults();
  }

  static velk::testing::FakeCourseServer& server() { return *server_; }
  static std::string base() { return server().base_url(); }

  /// A client of the fake server as the command-line client makes it.
  static SkelvoClient client(const std::string& root_suffix = "/", HttpConfig config = {},
                             ReplyLimits limits = {}) {
    return SkelvoClient::client_new(parse_url(base() + root_suffix), "velkterm", "1.1.2", config,
                                    limits);
  }
  static SkelvoClient logged_in_client(ReplyLimits limits = {}) {
    SkelvoClient c = client("/", {}, limits);
    c.set_token(LoginToken{"student-preset-token", TokenType::from_text("bearer"), {}, {}, {}});
    return c;
  }

 private:
  static inline std::unique_ptr<velk::testing::FakeCourseServer> server_;
};

/// A local port with no listener (bound once, then closed).
inline std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace velk::client_test
