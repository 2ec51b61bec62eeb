#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "recording_shell.hpp"
#include "startup_diagnostics.hpp"
#include "system/file.hpp"

namespace rovarov {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(StartupLogLine, Format) {
    // 2025-01-01 00:00:00 UTC
    const auto new_year = sys::filetime_from_unix(1735689600, 0);
    EXPECT_EQ(new_year, 133801632000000000);
    EXPECT_EQ(startup_log_line(new_year, "resources: /opt/x"),
              "SystemTime { intervals: 133801632000000000 } resources: /opt/x\n");
    EXPECT_EQ(startup_log_line(new_year, ""), "SystemTime { intervals: 133801632000000000 } \n");
    // Controls and direction marks are written as escapes, everything else byte for byte.
    const std::pair<std::string, std::string> escapes[] = {
        {"a\nb", "a\\u{a}b"},
        {"r\rs", "r\\u{d}s"},
        {std::string("n\0l", 3), "n\\u{0}l"},
        {"\x1b[31mrood\x1b[0m", "\\u{1b}[31mrood\\u{1b}[0m"},
        {"\b\a\x7f", "\\u{8}\\u{7}\\u{7f}"},
        {"c1 \xc2\x85 \xc2\x9b", "c1 \\u{85} \\u{9b}"},
        {"\xe2\x80\xae"
         "omgekeerd \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c",
         "\\u{202e}omgekeerd \\u{2066}x\\u{2069} \\u{200f} \\u{61c}"},
        {"\xc3\xa9\xe2\x82\xac \xe2\x80\xa8 tab\t", "\xc3\xa9\xe2\x82\xac \xe2\x80\xa8 tab\\u{9}"},
        {"los \xff byte", "los \xff byte"},
    };
    for (const auto& [message, written] : escapes)
        EXPECT_EQ(startup_log_line(5, message), "SystemTime { intervals: 5 } " + written + "\n") << written;
    EXPECT_EQ(sys::filetime_from_unix(0, 1'999), 116444736000000019) << "sub-second part in 100 ns units";
}

TEST(StartupLogLine, ClockIsFiletime) {
    const auto now = sys::filetime_now();
    // Between 2020 and 2100.
    EXPECT_GT(now, sys::filetime_from_unix(1577836800, 0));
    EXPECT_LT(now, sys::filetime_from_unix(4102444800, 0));
}

class StartupLog : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("rovarov-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        shell.data_dir = root / "deeper" / "nl.rovarov.tv";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path log() const { return *shell.data_dir / "startup.log"; }

    std::filesystem::path root;
    shell::testing::RecordingShell shell;
};

TEST_F(StartupLog, CreatesTheFolderAndAppendsLines) {
    append_startup_log(shell, "resources: /x");
    append_startup_log(shell, "lokale server op poort 3000");
    const auto text = read_file(log());
    const auto first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_TRUE(text.starts_with("SystemTime { intervals: "));
    EXPECT_TRUE(text.substr(0, first).ends_with(" } resources: /x"));
    EXPECT_TRUE(text.ends_with(" } lokale server op poort 3000\n"));
    EXPECT_EQ(std::ranges::count(text, '\n'), 2);
}

TEST_F(StartupLog, KeepsWhatEarlierStartsWrote) {
    std::filesystem::create_directories(*shell.data_dir);
    std::ofstream(log(), std::ios::binary) << "earlier line\n";
    append_startup_log(shell, "fout: x");
    const auto text = read_file(log());
    EXPECT_TRUE(text.starts_with("earlier line\nSystemTime { intervals: "));
    EXPECT_TRUE(text.ends_with(" } fout: x\n"));
}

TEST_F(StartupLog, AnotherWriterKeepsTheFileOpen) {
    std::filesystem::create_directories(*shell.data_dir);
    std::ofstream other(log(), std::ios::binary | std::ios::app);
    other << "other\n" << std::flush;
    append_startup_log(shell, "mine");
    other << "other again\n" << std::flush;
    const auto text = read_file(log());
    EXPECT_TRUE(text.starts_with("other\nSystemTime"));
    EXPECT_TRUE(text.ends_with(" } mine\nother again\n"));
}

TEST_F(StartupLog, EveryFailureDropsTheLineSilently) {
    shell.data_dir = std::unexpected(shell::Error{"no folder"});
    append_startup_log(shell, "dropped");  // nothing to check but that it returns

    // A file where the folder should be: the folder cannot be created.
    std::filesystem::create_directories(root);
    std::ofstream(root / "blocked") << "x";
    shell.data_dir = root / "blocked" / "nl.rovarov.tv";
    append_startup_log(shell, "dropped");
    EXPECT_FALSE(std::filesystem::exists(*shell.data_dir));

    // A folder where the file should be: it cannot be opened.
    shell.data_dir = root / "dir-as-file";
    std::filesystem::create_directories(*shell.data_dir / "startup.log");
    append_startup_log(shell, "dropped");
    EXPECT_TRUE(std::filesystem::is_directory(log()));
}

}  // namespace
}  // namespace rovarov
