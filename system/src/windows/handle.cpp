#include <windows.h>

#include "system/handle.hpp"

namespace sys {

void UniqueHandle::reset(Native native) {
    // Windows calls fail with either NULL or INVALID_HANDLE_VALUE; neither is ours to close.
    if (native_ != invalid && native_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = native == 0 ? invalid : native;
}

}  // namespace sys
