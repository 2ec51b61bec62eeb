#include "local_server.hpp"

#include <gtest/gtest.h>

namespace rovarov {
namespace {

TEST(LocalServerPaths, ExtendedLengthPrefixIsDroppedExceptForShares) {
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {R"(\\?\C:\Apps\resources)", R"(C:\Apps\resources)"},
        {R"(\\?\UNC\server\share\resources)", R"(\\?\UNC\server\share\resources)"},
        {R"(\\?\UNC)", R"(UNC)"},                    // fewer than four characters follow the prefix
        {R"(\\?\unc\server\x)", R"(unc\server\x)"},  // the comparison is case-sensitive
        {R"(\\?\)", R"()"},
        {R"(C:\Apps\resources)", R"(C:\Apps\resources)"},
        {R"(\\server\share)", R"(\\server\share)"},
        {"/opt/rovarov-tv/resources", "/opt/rovarov-tv/resources"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(server_base(input), sys::Path(expected)) << input;
}

TEST(LocalServerPaths, RuntimeScriptAndWorkingFolderComeFromTheBase) {
    const auto paths = server_paths(std::filesystem::path("base") / "resources");
    const auto base = std::filesystem::path("base") / "resources";
    const std::filesystem::path runtime = paths.runtime;
    EXPECT_EQ(runtime.parent_path(), base / "node");
    EXPECT_EQ(runtime.stem(), "node");
    EXPECT_EQ(paths.script, sys::Path(base / "app" / "server.js"));
    EXPECT_EQ(paths.working_directory, sys::Path(base / "app"));
}

TEST(LocalServerPaths, Address) {
    EXPECT_EQ(server_address(3000), "http://127.0.0.1:3000/tv/");
    EXPECT_EQ(server_address(0), "http://127.0.0.1:0/tv/");
    EXPECT_EQ(server_address(65535), "http://127.0.0.1:65535/tv/");
}

}  // namespace
}  // namespace rovarov
