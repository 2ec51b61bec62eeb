#pragma once
// The shell's one way to tell a user's terminal what it did instead of what was asked: a line on
// standard error, "<product>: <what>", written at once.
#include <string>
#include <string_view>

namespace shell {

// Once, while the application is built: the name each line begins with.
void set_warning_source(std::string product_name);
void warn(std::string_view text);

}  // namespace shell
