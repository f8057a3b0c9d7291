#include "client/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {

// A failed comparison shows the fields, not the record's bytes.
inline void PrintTo(const CivilDate& d, std::ostream* os) {
  *os << "CivilDate{" << d.year << ", " << d.month << ", " << d.day << "}";
}

namespace {

DateTime at(std::string_view text) {
  auto t = DateTime::parse(text);
  if (!t) ADD_FAILURE() << text << ": " << date_time_error_message(t.error());
  return t.value_or(DateTime{});
}

TEST(DateTimeTest, InstantAndOffsetOfTheText) {
  const DateTime t = at("2024-03-05T14:07:09.123456+02:00");
  EXPECT_EQ(t.utc_date(), (CivilDate{2024, 3, 5}));
  EXPECT_EQ(t.utc_seconds_of_day(), 12U * 3600 + 7 * 60 + 9);
  EXPECT_EQ(t.nanosecond(), 123'456'000U);
  EXPECT_EQ(t.offset_seconds(), 7200);
  EXPECT_EQ(t.unix_seconds(), 1709640429);

  // Equal and ordered by the instant; the offset takes no part.
  EXPECT_EQ(t, at("2024-03-05T12:07:09.123456Z"));
  EXPECT_LT(t, at("2024-03-05T12:07:10Z"));
  EXPECT_GT(t, at("2024-03-05T12:07:09.123455999Z"));
  EXPECT_EQ(at("1970-01-01T00:00:00Z").unix_seconds(), 0);
}

TEST(DateTimeTest, RelaxedFormsOfTheSameInstant) {
  const DateTime utc = at("2024-03-05T14:07:09Z");
  for (const char* text : {
           "2024-03-05 14:07:09Z",
           "2024-03-05t14:07:09utc",
           "2024-03-05T14:07:09 +00:00",
           "2024-03-05T14:07:09UtC",
           "2024-03-05T14:07:09z  ",
           " 2024 - 03 -05T 14 :07: 09Z",
           "2024-3-5T14:7:9Z",
           "2024-03-05T14:07:09\u00a0-00:00",
           "2024-03-05T16:07:09+0200",
           "2024-03-05T16:07:09+02 00",
           "2024-03-05T16:07:09+02::  00",
           "2024-03-05T12:07:09\u221202:00",  // the Unicode minus sign
           "2024-03-05T14:07:09.0Z",
       }) {
    auto t = DateTime::parse(text);
    ASSERT_TRUE(t) << text << ": " << date_time_error_message(t.error());
    EXPECT_EQ(*t, utc) << text;
  }
  EXPECT_EQ(at("2024-03-05T12:07:09\u221202:00").offset_seconds(), -7200);
  EXPECT_EQ(at("2024-03-05T16:07:09+02 00").offset_seconds(), 7200);
  EXPECT_EQ(at("2024-03-05t14:07:09utc").offset_seconds(), 0);
}

TEST(DateTimeTest, FractionsDatesAndYears) {
  // Further digits after the ninth are dropped, fewer are scaled.
  EXPECT_EQ(at("2024-03-05T14:07:09.1234567899Z").nanosecond(), 123'456'789U);
  EXPECT_EQ(at("2024-03-05T14:07:09.5Z").nanosecond(), 500'000'000U);
  // The UTC date follows the offset across days, months and years.
  EXPECT_EQ(at("2024-03-01T01:00:00+02:00").utc_date(), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(at("2024-12-31T23:30:00-01:00").utc_date(), (CivilDate{2025, 1, 1}));
  EXPECT_EQ(at("2000-02-29T00:00:00Z").utc_date(), (CivilDate{2000, 2, 29}));
  // The largest offsets below a day.
  EXPECT_EQ(at("2024-03-05T00:00:00-23:59").offset_seconds(), -86340);
  EXPECT_EQ(at("2024-03-05T00:00:00+23:59").utc_date(), (CivilDate{2024, 3, 4}));
  EXPECT_EQ(at("-0001-01-01T00:00:00Z").unix_seconds(), -62198755200);
  EXPECT_EQ(at("+10000-01-01T00:00:00Z").utc_date(), (CivilDate{10000, 1, 1}));
  EXPECT_EQ(at("-262143-01-01T00:00:00Z").utc_date(), (CivilDate{-262143, 1, 1}));
  EXPECT_EQ(at("+262142-12-31T23:59:59Z").utc_date(), (CivilDate{262142, 12, 31}));
  // A leap second lies between its neighbours.
  const DateTime leap = at("2016-12-31T23:59:60Z");
  EXPECT_EQ(leap.nanosecond(), 1'000'000'000U);
  EXPECT_LT(at("2016-12-31T23:59:59.999999999Z"), leap);
  EXPECT_LT(leap, at("2017-01-01T00:00:00Z"));
}

TEST(DateTimeTest, FailuresAndTheirMessages) {
  using E = DateTimeParseError;
  struct Case {
    const char* text;
    E error;
  };
  const Case cases[] = {
      {"", E::TooShort},
      {"2024-03-05", E::TooShort},
      {"2024-03-05T14:07:09", E::TooShort},
      {"2024-03-05T14:07:09+02", E::TooShort},
      {"2024-03-05T14:07:09+02:", E::TooShort},
      {"2024-03-05T14:07:09+02:3", E::TooShort},
      {"2024-03-05T14:07:09.", E::TooShort},
      {"2024-03-05T14:07", E::TooShort},
      {"2024-02-30T00:00:00Z", E::OutOfRange},
      {"2023-02-29T00:00:00Z", E::OutOfRange},
      {"1900-02-29T00:00:00Z", E::OutOfRange},
      {"2024-13-01T00:00:00Z", E::OutOfRange},
      {"2024-00-01T00:00:00Z", E::OutOfRange},
      {"2024-01-32T00:00:00Z", E::OutOfRange},
      {"2024-03-05T24:00:00Z", E::OutOfRange},
      {"2024-03-05T14:60:00Z", E::OutOfRange},
      {"2024-03-05T14:07:61Z", E::OutOfRange},
      {"2024-03-05T14:07:09+24:00", E::OutOfRange},
      {"2024-03-05T14:07:09+02:60", E::OutOfRange},
      {"+262143-01-01T00:00:00Z", E::OutOfRange},
      {"-262144-12-31T00:00:00Z", E::OutOfRange},
      {"+99999999999-01-01T00:00:00Z", E::OutOfRange},
      {"+99999999999999999999-01-01T00:00:00Z", E::OutOfRange},
      // A number is checked the moment it is read, before what follows.
      {"2024-13", E::OutOfRange},
      {"2024-03-05X14:07:09Z", E::Invalid},
      {"2024-03-05 T14:07:09Z", E::Invalid},
      {"10000-01-01T00:00:00Z", E::Invalid},
      {"2024-123-05T00:00:00Z", E::Invalid},
      {"2024/03/05T14:07:09Z", E::Invalid},
      {"2024-03-05T14:07:09.Z", E::Invalid},
      {"2024-03-05T14:07:09+2:00", E::Invalid},
      {"2024-03-05T14:07:09+02:6x", E::Invalid},
      {"2024-03-05T14:07:09 GMT", E::Invalid},
      {"2024-03-05T14:07:09+\u0662\u0660:00", E::Invalid},  // Arabic-Indic digits
      {"\u0662\u0660\u0662\u0664-03-05T14:07:09Z", E::Invalid},
      {"2024-03-05T14:07:09Z today", E::TrailingInput},
      {"2024-03-05T14:07:09+02:00:00", E::TrailingInput},
      // The end of the text is checked before the day, the year and the
      // offset's size.
      {"2024-03-05T14:07:09+24:00 today", E::TrailingInput},
      {"2024-03-05T14:07:09-99:59!", E::TrailingInput},
      {"2024-02-30T00:00:00Z today", E::TrailingInput},
      {"2024-03-05T14:07:09-24:00", E::OutOfRange},
      {"2024-03-05T14:07:09-99:59 ", E::OutOfRange},
  };
  for (const auto& c : cases) {
    auto t = DateTime::parse(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error(), c.error) << c.text << ": " << date_time_error_message(t.error());
  }
  EXPECT_EQ(date_time_error_message(E::OutOfRange), "input is out of range");
  EXPECT_EQ(date_time_error_message(E::Invalid), "input contains invalid characters");
  EXPECT_EQ(date_time_error_message(E::TooShort), "premature end of input");
  EXPECT_EQ(date_time_error_message(E::TrailingInput), "trailing input");
}

}  // namespace
}  // namespace velk
