#include <cerrno>
#include <cstring>

#include "system/error.hpp"

namespace sys {

OsError os_error(int code) { return {code, std::strerror(code)}; }
OsError last_os_error() { return os_error(errno); }

}  // namespace sys
