// The start-up log writes only to a regular file: a FIFO, a device or a folder in its place is a
// dropped line, and never holds up the start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "../support/scratch.hpp"
#include "system/file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Target {
    const char* name;
    std::function<void(const fs::path& log, const fs::path& root)> make;
};

const Target targets[] = {
    {"FIFO without a reader", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
    {"FIFO with a reader", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
    {"link to a character device", [](const fs::path& log, const fs::path&) { fs::create_symlink("/dev/null", log); }},
    {"folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); }},
    {"link to a folder", [](const fs::path& log, const fs::path& root) { fs::create_directory_symlink(root, log); }},
};

TEST(StartupLogTarget, OnlyARegularFileIsWrittenTo) {
    const auto root = testing_support::scratch_path("rovarov-log-target");
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        const auto log = root / "startup.log";
        fs::remove_all(log);
        target.make(log, root);
        const bool reader_wanted = std::string_view(target.name) == "FIFO with a reader";
        const int reader = reader_wanted ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        auto written = std::async(std::launch::async, [&] { return sys::append_to_file(log, "regel\n"); });
        if (written.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the append blocked";
            // A reader lets the blocked open go on.
            const int unblock = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            written.wait();
            ::close(unblock);
        }
        EXPECT_FALSE(written.get().has_value()) << "written to";
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the reader got the line";
            ::close(reader);
        }
    }
    fs::remove_all(root);
}

}  // namespace
