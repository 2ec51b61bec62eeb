#include "semver.hpp"

#include <gtest/gtest.h>

namespace rovarov {
namespace {

TEST(Semver, ParsesValidVersions) {
    EXPECT_EQ(parse_semver("1.0.0"), (shell::SemanticVersion{1, 0, 0, "", ""}));
    EXPECT_EQ(parse_semver("10.20.30"), (shell::SemanticVersion{10, 20, 30, "", ""}));
    EXPECT_EQ(parse_semver("1.0.0-alpha.1+build.5"), (shell::SemanticVersion{1, 0, 0, "alpha.1", "build.5"}));
    EXPECT_EQ(parse_semver("1.0.0-0.3.7"), (shell::SemanticVersion{1, 0, 0, "0.3.7", ""}));
    EXPECT_EQ(parse_semver("1.0.0+001"), (shell::SemanticVersion{1, 0, 0, "", "001"}))
        << "build metadata may have leading zeros";
    EXPECT_EQ(parse_semver("1.0.0-x-y-z.--"), (shell::SemanticVersion{1, 0, 0, "x-y-z.--", ""}));
}

TEST(Semver, RejectsInvalidVersions) {
    for (const char* text :
         {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b",
          "v1.0.0", " 1.0.0", "1.0.0 ", "1.-1.0", "a.b.c", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace rovarov
