#include "warnings.hpp"

#include <cstdio>

namespace shell {
namespace {

// Set before any thread of the shell starts, read-only after.
std::string source = "shell";

}  // namespace

void set_warning_source(std::string product_name) { source = std::move(product_name); }

void warn(std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", source.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace shell
