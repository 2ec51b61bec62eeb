#include <windows.h>

#include "system/handle.hpp"

namespace sys::detail {

void close_native_handle(std::intptr_t native) { ::CloseHandle(reinterpret_cast<HANDLE>(native)); }

}  // namespace sys::detail
