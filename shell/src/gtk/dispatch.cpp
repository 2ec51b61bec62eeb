// Work other threads hand to the main thread, where GTK and WebKit are called.
#include <utility>

#include "backend.hpp"

namespace shell {
namespace {

// A task handed to a GLib source: run once, then dropped with the source.
gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}
void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Result<void> App::Backend::post(std::function<void()> task) {
    if (loop_ended) return std::unexpected(Error{"the event loop has ended"});
    // Runs at once on the main thread itself. From another thread: a plain idle source starves
    // behind the splash animation, while invoke queues at default priority, in order.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                               drop_task);
    return {};
}

Result<void> App::Backend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (loop_ended) return std::unexpected(Error{"the event loop has ended"});
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                       new std::function<void()>(std::move(task)), drop_task);
    return {};
}

Result<void> App::Backend::evaluate_script(std::string_view label, std::string script) {
    if (auto exists = live.check(label); !exists) return exists;
    return post([this, label = std::string(label), script = std::move(script)]() mutable {
        auto it = windows.find(label);
        if (it != windows.end()) run_script(it->second, std::move(script));
    });
}

}  // namespace shell
