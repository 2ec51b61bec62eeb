#pragma once
// A folder of a test's own under the system's temporary folder: named for the test, unique to
// this run, so two runs (two build folders, ctest -j) never share one.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace testing_support {

inline std::filesystem::path scratch_path(std::string_view name) {
    std::random_device random;
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += "0123456789abcdef"[random() % 16];
    return std::filesystem::temp_directory_path() / (std::string(name) + " " + suffix);
}

}  // namespace testing_support
