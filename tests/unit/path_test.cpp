#include "system/path.hpp"

#include <gtest/gtest.h>

namespace {

// The program's paths join as std::filesystem joins them, on each platform.
TEST(Path, JoinsARelativeNameAsTheStandardLibraryDoes) {
    const char* bases[] = {"",    "base",   "base/",      "/",           "/opt/rovarov-tv",   "C:",
                           "C:/", R"(C:\)", R"(C:\Apps)", R"(C:\Apps\)", R"(\\server\share)", R"(\\?\C:\Apps)"};
    const char* names[] = {"node", "server.js", "nl.rovarov.tv"};
    for (const char* base : bases)
        for (const char* name : names) {
            const std::filesystem::path expected = std::filesystem::path(base) / name;
            EXPECT_EQ(sys::Path(std::filesystem::path(base)) / name, sys::Path(expected)) << base << " / " << name;
            EXPECT_EQ(sys::Path(std::filesystem::path(base)) / sys::Path(std::filesystem::path(name)),
                      sys::Path(expected))
                << base << " / " << name;
        }
}

TEST(Path, KeepsTheNativeText) {
    const std::filesystem::path path = std::filesystem::path("base") / "map \xC3\xA9" / "app";
    const sys::Path ours = path;
    EXPECT_EQ(ours.native(), path.native());
    EXPECT_EQ(std::filesystem::path(ours), path);
    EXPECT_TRUE(sys::Path().empty());
}

}  // namespace
