#include "system/error.hpp"

namespace sys {

std::string describe(const OsError& error) { return error.message + " (os error " + std::to_string(error.code) + ")"; }

}  // namespace sys
