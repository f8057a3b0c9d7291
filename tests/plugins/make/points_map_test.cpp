#include "plugins/make/points_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using Points = std::vector<std::string>;

TEST(PointsMapTest, AssignTakeAndCompare) {
  PointsMap map{{"a", {"1", "2"}}, {"b", {}}, {"", {"empty name"}}};
  EXPECT_EQ(map.size(), 3u);
  map.assign("a", {"3"});  // the last points of a name win
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map, (PointsMap{{"", {"empty name"}}, {"b", {}}, {"a", {"3"}}}));
  EXPECT_NE(map, (PointsMap{{"", {"empty name"}}, {"b", {}}, {"a", {"1", "2"}}}));
  EXPECT_NE(map, (PointsMap{{"", {"empty name"}}, {"b", {""}}, {"a", {"3"}}}));

  EXPECT_EQ(map.take("a"), Points{"3"});
  EXPECT_EQ(map.take("a"), Points{});  // taken once only
  EXPECT_EQ(map.take("b"), Points{});
  EXPECT_EQ(map.take("missing"), Points{});
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map, (PointsMap{{"", {"empty name"}}}));
  map.assign("a", {"4", "5"});  // a taken name can be given again
  EXPECT_EQ(map.take("a"), (Points{"4", "5"}));
  EXPECT_EQ(PointsMap().take("a"), Points{});
  EXPECT_TRUE(PointsMap().empty());
}

// Many names force the table to grow many times; each keeps its points.
TEST(PointsMapTest, ManyNamesEachKeepTheirPoints) {
  PointsMap map;
  constexpr int kNames = 100000;
  for (int i = 0; i < kNames; ++i) {
    const std::string point = std::to_string(i);
    map.assign("test_" + std::to_string(i), {point, "p"});
  }
  EXPECT_EQ(map.size(), size_t{kNames});
  for (int i = kNames - 1; i >= 0; i -= 7) {
    EXPECT_EQ(map.take("test_" + std::to_string(i)), (Points{std::to_string(i), "p"})) << i;
  }
  EXPECT_EQ(map.take("test_" + std::to_string(kNames)), Points{});
}

}  // namespace
}  // namespace velk
