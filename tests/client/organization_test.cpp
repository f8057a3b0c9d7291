#include "client/organization.h"

#include <gtest/gtest.h>

#include "record_cases.h"

namespace velk {
namespace {

using client_test::DecodeCase;
using client_test::kDecoded;

TEST(OrganizationTest, ListInReplyOrderWithKeysInAnyOrder) {
  auto list = decode_json<std::vector<Organization>>(
      R"([{"pinned":true,"logo_path":"/l.png","slug":"velk-demo","information":"i","name":"N","id":7},)"
      R"(["Other","","other-org","",false]] and then garbage)");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (std::vector<Organization>{{"N", "i", "velk-demo", "/l.png", true},
                                              {"Other", "", "other-org", "", false}}));
}

TEST(OrganizationTest, EveryFieldIsRequiredAndTyped) {
  client_test::expect_json_errors<std::vector<Organization>>({
      {"[]", std::string(kDecoded)},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"(["org"])",
       "[0]: invalid type: string \"org\", expected struct Organization at line 1 column 6"},
      {R"([{"name":"n","information":"i","slug":"s","pinned":true,"logo_path":null}])",
       "[0].logo_path: invalid type: null, expected a string at line 1 column 72"},
      {R"([{"name":"n","information":"i","slug":"s","logo_path":"l"}])",
       "[0]: missing field `pinned` at line 1 column 58"},
      {R"([{"information":"i","slug":"s","logo_path":"l"}])",
       "[0]: missing field `name` at line 1 column 47"},
      {R"([{"name":"n","information":"i","slug":"s","logo_path":"l","pinned":"true"}])",
       "[0].pinned: invalid type: string \"true\", expected a boolean at line 1 column 73"},
      {R"([{"name":"n","name":"n"}])", "[0]: duplicate field `name` at line 1 column 19"},
      {R"([["n","i","s","l"]])",
       "[0]: invalid length 4, expected struct Organization with 5 elements at line 1 column 18"},
      {R"([["n","i","s","l",true,1]])", "[0]: trailing characters at line 1 column 24"},
  });
}

}  // namespace
}  // namespace velk
