/*
 * Tests hex decoding, HMAC checking of Python results against a run secret, and how run secrets
 * are made. The verification cases separate two failures. Text that is not a valid hex string
 * gives UnexpectedHmac. Hex that decodes but does not match the HMAC of the exact result bytes
 * under the secret gives InvalidHmac. Secrets must be fresh, alphanumeric and of fixed length, and
 * a move must empty the source.
 */
#include "plugins/python3/results_hmac.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The HMAC-SHA256 of `kResults` under `kSecret`, as Python's hmac module
// computes it.
constexpr std::string_view kSecret = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
constexpr std::string_view kResults =
    R"([{"name": "t", "passed": true, "points": [], "message": ""}])";
constexpr std::string_view kHmac =
    "c30109a9794d29b268519df94ddfa180e00b60ddcf8c018769db9cfd4587f99b";

// Digits are read in pairs in either case. Empty input gives empty output. Odd length, non-hex
// characters, whitespace, a 0x prefix or a sign all give nullopt.
TEST(ResultsHmacTest, HexDigitsInEitherCaseTwoToAByte) {
  EXPECT_EQ(decode_hex(""), std::string());
  EXPECT_EQ(decode_hex("00ff7A"), std::string("\x00\xff\x7a", 3));
  EXPECT_EQ(decode_hex("ABcd"), std::string("\xab\xcd"));
  for (std::string_view bad : {"0", "abc", "0g", "g0", " 00", "00\n", "0x00", "-1"}) {
    EXPECT_EQ(decode_hex(bad), std::nullopt) << bad;
  }
}

TEST(ResultsHmacTest, OnlyTheExactHmacOfTheExactBytesVerifies) {
  const RunSecret secret{std::string(kSecret)};
  std::string upper(kHmac);
  // The upper-case digits must verify too, since hex is accepted in either case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string changed_results(kResults);
  // Index 3 is the n of "name", which becomes N. A one-byte change to the results must fail the
  // check.
  changed_results[3] = 'N';

  // With an extra "\n" or " ", or 63 digits, decode_hex fails, giving UnexpectedHmac. With 62 or
  // 66 digits, an empty string, changed results or a changed first digit, the text decodes but
  // does not match, giving InvalidHmac.
  const struct {
    std::string_view results;
    std::string hmac;
    std::optional<Python3RunError::Kind> error;
  } cases[] = {
      {kResults, std::string(kHmac), std::nullopt},
      {kResults, upper, std::nullopt},
      {kResults, std::string(kHmac) + "\n", Python3RunError::Kind::UnexpectedHmac},
      {kResults, std::string(kHmac) + " ", Python3RunError::Kind::UnexpectedHmac},
      {kResults, std::string(kHmac.substr(0, 63)), Python3RunError::Kind::UnexpectedHmac},
      {kResults, std::string(kHmac.substr(0, 62)), Python3RunError::Kind::InvalidHmac},
      {kResults, std::string(kHmac) + "00", Python3RunError::Kind::InvalidHmac},
      {kResults, "", Python3RunError::Kind::InvalidHmac},
      {changed_results, std::string(kHmac), Python3RunError::Kind::InvalidHmac},
      {kResults, "1" + std::string(kHmac.substr(1)), Python3RunError::Kind::InvalidHmac},
  };
  for (const auto& c : cases) {
    const auto verified = verify_results_hmac(secret, c.results, c.hmac);
    if (!c.error) {
      EXPECT_TRUE(verified.has_value()) << c.hmac;
      continue;
    }
    ASSERT_FALSE(verified.has_value()) << c.hmac;
    EXPECT_EQ(verified.error().kind(), *c.error) << c.hmac;
  }

  // A different secret of the same length must not verify the same results and HMAC.
  const RunSecret other{std::string("0123456789abcdefghijklmnopqrstuv")};
  EXPECT_FALSE(verify_results_hmac(other, kResults, kHmac).has_value());
}

// Two secrets from separate generate calls must differ, each holding exactly kRunSecretLength
// letters or digits.
TEST(ResultsHmacTest, SecretsAreFreshLettersAndDigits) {
  auto first = RunSecret::generate();
  auto second = RunSecret::generate();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  for (const auto* secret : {&*first, &*second}) {
    ASSERT_EQ(secret->bytes().size(), kRunSecretLength);
    for (char c : secret->bytes()) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  }
  EXPECT_NE(first->bytes(), second->bytes());

  RunSecret moved = std::move(*first);
  EXPECT_EQ(moved.bytes().size(), kRunSecretLength);
  // After a move the source holds no bytes, so a moved-from secret cannot be reused by mistake.
  EXPECT_TRUE(first->bytes().empty());
}

}  // namespace
}  // namespace velk
