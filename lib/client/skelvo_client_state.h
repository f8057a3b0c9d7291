#pragma once

// The shared state behind every SkelvoClient handle, for the client's own
// source files only.

#include <memory>
#include <optional>
#include <string>

#include "client/http.h"
#include "client/login_token.h"
#include "client/skelvo_client.h"
#include "client/url.h"

namespace velk {

struct SkelvoClient::State {
  Url root_url;
  std::shared_ptr<HttpClient> http;
  std::string client_name;
  std::string client_version;
  std::optional<LoginToken> token;
  ReplyLimits limits;
};

}  // namespace velk
