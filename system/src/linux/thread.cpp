#include <pthread.h>

#include <memory>

#include "system/thread.hpp"

namespace sys {

std::expected<void, OsError> run_on_thread(std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes)) return std::unexpected(os_error(rc));
    struct Destroy {
        void operator()(pthread_attr_t* a) const { pthread_attr_destroy(a); }
    };
    std::unique_ptr<pthread_attr_t, Destroy> guard(&attributes);
    if (int rc = pthread_attr_setstacksize(&attributes, stack_size)) return std::unexpected(os_error(rc));
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    if (int rc = pthread_create(&thread, &attributes, trampoline, &body)) return std::unexpected(os_error(rc));
    if (int rc = pthread_join(thread, nullptr)) return std::unexpected(os_error(rc));
    return {};
}

}  // namespace sys
