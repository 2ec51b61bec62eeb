#include <windows.h>

#include "system/handle.hpp"
#include "system/thread.hpp"

namespace sys {

std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> body) {
    auto trampoline = [](void* arg) -> DWORD {
        (*static_cast<std::function<void()>*>(arg))();
        return 0;
    };
    // Without the flag the size would be the committed part, not the reservation.
    HANDLE created = ::CreateThread(nullptr, stack_size, trampoline, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!created) return std::unexpected(last_os_error());
    UniqueHandle thread(reinterpret_cast<UniqueHandle::Native>(created));
    if (::WaitForSingleObject(reinterpret_cast<HANDLE>(thread.get()), INFINITE) != WAIT_OBJECT_0)
        return std::unexpected(last_os_error());
    return {};
}

}  // namespace sys
