/*
 * Tests helpers over Organization records. trim_unicode strips Unicode white space from both ends
 * of a string. sort_organizations puts pinned organizations first and orders names by bytes,
 * ascending or descending, while keeping equal names in list order. Also covered are the text
 * listing with one separator between pinned and other organizations, the list of pinned names, and
 * lookup by exact slug.
 */
#include "app/commands/organization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

Organization org(std::string name, std::string slug, bool pinned) {
  Organization organization;
  organization.name = std::move(name);
  organization.slug = std::move(slug);
  organization.pinned = pinned;
  return organization;
}

std::vector<std::string> names(const std::vector<Organization>& organizations) {
  std::vector<std::string> result;
  for (const auto& organization : organizations) result.push_back(organization.name);
  return result;
}

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"  alice \n", "alice"},
      {"\t\r\n", ""},
      {"", ""},
      {"a b", "a b"},
      // no-break space, em space, ideographic space, line separator
      {"\u00a0\u2003bob\u3000\u2028", "bob"},
      // a zero-width space is not white space
      {"\u200bx", "\u200bx"},
      {" p\u00e4ss wörd ", "p\u00e4ss wörd"},
      // bytes that are not UTF-8 stay
      {" \xff ", "\xff"},
  };
  // Streaming the input names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.input), c.expected) << c.input;
}

class OrganizationOrder : public ::testing::Test {
 protected:
  std::vector<Organization> organizations{org("delta", "d", false), org("beta", "b", true),
                                          org("gamma", "g", false), org("alpha", "a", true)};
};

TEST_F(OrganizationOrder, MenuOrderIsPinnedFirstThenNamesAscending) {
  sort_organizations(organizations, false);
  EXPECT_EQ(names(organizations), (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
  EXPECT_EQ(pinned_organization_names(organizations), (std::vector<std::string>{"alpha", "beta"}));
}

// With names descending, pinned beta and alpha come first, then one line of ten dashes, then gamma
// and delta. Each line is the name, then Slug: and the slug.
TEST_F(OrganizationOrder, TypedListingIsPinnedFirstThenNamesDescendingWithOneSeparator) {
  sort_organizations(organizations, true);
  EXPECT_EQ(organization_listing(organizations),
            "beta Slug: b\nalpha Slug: a\n----------\ngamma Slug: g\ndelta Slug: d\n");
}

TEST(OrganizationListing, StartsWithSeparatorWithoutPinnedOnes) {
  std::vector<Organization> organizations{org("x", "sx", false), org("y", "sy", false)};
  // With no pinned organizations the separator comes first, while an empty list yields empty text
  // with no separator.
  EXPECT_EQ(organization_listing(organizations), "----------\nx Slug: sx\ny Slug: sy\n");
  EXPECT_EQ(organization_listing({}), "");
  EXPECT_TRUE(pinned_organization_names(organizations).empty());
}

TEST(OrganizationOrderStable, EqualNamesKeepListOrder) {
  std::vector<Organization> organizations{org("same", "first", false), org("same", "second", false),
                                          org("B", "upper", false)};
  sort_organizations(organizations, false);
  // Byte order puts upper case first.
  EXPECT_EQ(organizations[0].slug, "upper");
  EXPECT_EQ(organizations[1].slug, "first");
  EXPECT_EQ(organizations[2].slug, "second");
  // Descending order puts the lower-case name before B, and the two equal names still keep first
  // before second.
  sort_organizations(organizations, true);
  EXPECT_EQ(organizations[0].slug, "first");
  EXPECT_EQ(organizations[1].slug, "second");
}

TEST(FindOrganizationBySlug, MatchesExactlyAndTakesTheFirst) {
  std::vector<Organization> organizations{org("one", "hy", false), org("two", "hy", true)};
  // Two organizations share a slug, so the first in the list wins even though the second is
  // pinned. The match is case sensitive and does not trim.
  ASSERT_TRUE(find_organization_by_slug(organizations, "hy"));
  EXPECT_EQ(find_organization_by_slug(organizations, "hy")->name, "one");
  EXPECT_FALSE(find_organization_by_slug(organizations, "HY"));
  EXPECT_FALSE(find_organization_by_slug(organizations, " hy"));
  EXPECT_FALSE(find_organization_by_slug(organizations, ""));
}

}  // namespace
}  // namespace velk
