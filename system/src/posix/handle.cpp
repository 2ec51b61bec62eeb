#include <unistd.h>

#include "system/handle.hpp"

namespace sys {

void UniqueHandle::reset(Native native) {
    if (native_ != invalid) ::close(static_cast<int>(native_));
    native_ = native;
}

}  // namespace sys
