#pragma once
// What every backend says of the addresses and labels it is given, written once: a built-in
// page's key or an absolute address as the address a window loads, and the errors for an address
// or a window that is not there.
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace shell {

// "scheme:" with a scheme as URLs spell it (a letter, then letters, digits, "+", "-" or ".").
bool is_absolute_url(std::string_view url);
// A built-in page's key ("index.html") on the engine's built-in origin; an absolute address as it is.
std::string window_address(std::string_view page, std::string_view built_in_origin);
// The address of a navigation the program asked for, or why there is none.
Result<std::string> program_address(std::string_view url, std::string_view built_in_origin);
Error no_window(std::string_view label);

}  // namespace shell
