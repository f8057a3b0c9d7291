#include "client/language.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(LanguageTest, CodesOfTheIsoTable) {
  auto fin = Language::from_639_3("fin");
  ASSERT_TRUE(fin) << "the iso-codes table is not installed";
  EXPECT_EQ(fin->to_639_3(), "fin");
  EXPECT_EQ(fin->name(), "Finnish");
  auto eng = Language::from_639_3("eng");
  ASSERT_TRUE(eng);
  EXPECT_EQ(eng->name(), "English");
  EXPECT_FALSE(*eng == *fin);
  // Codes of three letters only, as the table writes them.
  for (const char* code : {"", "en", "fi", "ENG", "Eng", "eng ", "zzz", "english"}) {
    EXPECT_FALSE(Language::from_639_3(code)) << code;
  }
}

}  // namespace
}  // namespace velk
