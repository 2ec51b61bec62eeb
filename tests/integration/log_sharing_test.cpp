#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "../support/scratch.hpp"
#include "system/pipe.hpp"
#include "system/process.hpp"

namespace {

namespace fs = std::filesystem;

// Two hosts starting at once append to the same log: every line of both arrives whole.
TEST(StartupLogSharing, TwoProcessesAppendingAtOnceLoseNoLine) {
    const auto folder = testing_support::scratch_path("rovarov-log-sharing");
    fs::remove_all(folder);
    constexpr int count = 2000;
    std::vector<sys::ChildProcess> writers;
    for (const char* tag : {"first", "second"}) {
        auto child = sys::spawn({fs::path(ROVAROV_LOG_WRITER),
                                 {folder.native(), sys::native_string(tag), sys::native_string(std::to_string(count))},
                                 fs::current_path()});
        ASSERT_TRUE(child) << sys::describe(child.error());
        writers.push_back(std::move(*child));
    }
    // Each writer closes its output when it ends.
    for (auto& writer : writers) {
        char buffer[256];
        while (true) {
            auto n = sys::read_some(writer.stdout_read, buffer);
            if (!n || *n == 0) break;
        }
    }
    std::set<std::string> seen;
    int lines = 0;
    {
        std::ifstream file(folder / "startup.log", std::ios::binary);
        for (std::string line; std::getline(file, line); ++lines) {
            const auto end = line.find(" } ");
            ASSERT_NE(end, std::string::npos) << line;
            seen.insert(line.substr(end + 3));
        }
    }  // closed: Windows deletes no open file
    EXPECT_EQ(lines, 2 * count);
    for (const char* tag : {"first", "second"})
        for (int i = 0; i < count; ++i) EXPECT_TRUE(seen.contains(std::string(tag) + " " + std::to_string(i)));
    fs::remove_all(folder);
}

}  // namespace
