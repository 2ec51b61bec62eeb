#include <unistd.h>

#include "system/handle.hpp"

namespace sys::detail {

void close_native_handle(std::intptr_t native) { ::close(static_cast<int>(native)); }

}  // namespace sys::detail
