/*
 * Checks that ProgressStyle::create splits a template into literal text and placeholder parts,
 * reading an optional width and dot-separated style words after a colon, with a slash introducing
 * a second style. It also checks that the progress characters are split into one string per code
 * point, and that each kind of bad input comes back as its own ProgressStyleError kind and
 * message.
 */
#include "app/progress_style.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(ProgressStyle, ParsesPlaceholdersWidthsAndStyles) {
  auto style =
      ProgressStyle::create("{spinner:.green} [{bar:40.cyan/blue}] {{x}} {pos}/{len}", "#>-");
  ASSERT_TRUE(style.has_value());
  const auto& parts = style->parts();
  // Seven parts: spinner, " [", bar, "] {x} ", pos, "/", len; the doubled braces become single
  // literal braces and merge into the literal around them.
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[0].key, TemplateKey::Spinner);
  EXPECT_EQ(parts[0].style.color, TemplateColor::Green);
  EXPECT_EQ(parts[1].literal, " [");
  EXPECT_EQ(parts[2].key, TemplateKey::Bar);
  EXPECT_EQ(parts[2].width, 40u);
  EXPECT_EQ(parts[2].style.color, TemplateColor::Cyan);
  EXPECT_EQ(parts[2].alt_style.color, TemplateColor::Blue);
  EXPECT_EQ(parts[3].literal, "] {x} ");
  EXPECT_EQ(parts[4].key, TemplateKey::Position);
  EXPECT_EQ(parts[6].key, TemplateKey::Length);
  EXPECT_EQ(style->progress_chars(), (std::vector<std::string>{"#", ">", "-"}));
}

TEST(ProgressStyle, StyleWordsCombine) {
  auto style = ProgressStyle::create("{msg:.bold.red}", "██░");
  ASSERT_TRUE(style.has_value());
  const auto& s = style->parts()[0].style;
  EXPECT_TRUE(s.bold);
  EXPECT_EQ(s.color, TemplateColor::Red);
  // Each block character is three UTF-8 bytes, yet each is one entry, so the characters are split
  // by code point rather than by byte.
  EXPECT_EQ(style->progress_chars(), (std::vector<std::string>{"█", "█", "░"}));
}

TEST(ProgressStyle, RejectsBadTemplates) {
  struct Case {
    std::string_view tmpl;
    std::string_view chars;
    ProgressStyleError::Kind kind;
    std::string_view message;
  } cases[] = {
      {"{msg", "#-", ProgressStyleError::Kind::UnclosedPlaceholder,
       "Unclosed placeholder in template {msg"},
      {"{nope}", "#-", ProgressStyleError::Kind::UnknownKey, "Unknown template key nope"},
      {"{bar:x}", "#-", ProgressStyleError::Kind::BadWidth, "Invalid width in placeholder bar:x"},
      {"{bar:99999}", "#-", ProgressStyleError::Kind::BadWidth,
       "Invalid width in placeholder bar:99999"},
      {"{bar:.pink}", "#-", ProgressStyleError::Kind::UnknownStyle, "Unknown template style pink"},
      {"{bar}", "#", ProgressStyleError::Kind::TooFewChars,
       "At least two progress characters needed, got #"},
  };
  // Every case must fail; the template is streamed with the first two checks so a failure names
  // its case.
  for (const auto& c : cases) {
    auto style = ProgressStyle::create(c.tmpl, c.chars);
    ASSERT_FALSE(style.has_value()) << c.tmpl;
    EXPECT_EQ(style.error().kind(), c.kind) << c.tmpl;
    EXPECT_EQ(style.error().message(), c.message);
  }
}

}  // namespace
}  // namespace velk
