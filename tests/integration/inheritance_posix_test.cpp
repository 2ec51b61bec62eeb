// The server gets its three pipe ends and nothing else the host has open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/scratch.hpp"
#include "local_server.hpp"
#include "system/paths.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ServerInheritance, OnlyItsThreePipes) {
    const auto root = testing_support::scratch_path("rovarov-inheritance");
    fs::remove_all(root);
    fs::create_directories(root / "resources" / "node");
    fs::create_directories(root / "resources" / "app");
    fs::create_symlink(ROVAROV_NODE_RUNTIME, root / "resources" / "node" / "node");
    fs::copy_file(fs::path(ROVAROV_FIXTURES) / "fd_probe.js", root / "resources" / "app" / "server.js");
    ::setenv("FIXTURE_MARKERS", root.c_str(), 1);

    // A descriptor someone in the host opened without close-on-exec.
    const auto secret = root / "secret.txt";
    const int leaky = ::open(secret.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leaky, 0);

    auto server = rovarov::launch_local_server(root / "resources");
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(rovarov::read_server_port(*server), 1);
    ::close(leaky);

    std::ifstream file(root / "fds.json");
    std::stringstream fds;
    fds << file.rdbuf();
    EXPECT_EQ(fds.str().find("secret.txt"), std::string::npos) << fds.str();
    for (const char* fd : {"\"0\":\"pipe:", "\"1\":\"pipe:", "\"2\":\"pipe:"})
        EXPECT_NE(fds.str().find(fd), std::string::npos) << fd << " in " << fds.str();
    fs::remove_all(root);
}

}  // namespace
