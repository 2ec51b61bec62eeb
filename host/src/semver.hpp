#pragma once
// Semantic Versioning 2.0.0 parsing.
#include <expected>
#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace rovarov {

std::expected<shell::SemanticVersion, std::string> parse_semver(std::string_view text);

}  // namespace rovarov
