// Work other threads hand to the main thread, where GTK and WebKit are called.
#include <utility>

#include "backend.hpp"

namespace shell {

Result<void> App::Backend::evaluate_script(std::string_view label, std::string script) {
    {
        std::lock_guard lock(live_mutex);
        if (!live_labels.contains(label)) return std::unexpected(Error{"no window labelled " + std::string(label)});
    }
    struct Job {
        App::Backend* backend;
        std::string label, script;
    };
    // A plain idle source starves behind the splash animation; invoke runs at default priority.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            auto it = job->backend->windows.find(job->label);
            if (it != job->backend->windows.end()) job->backend->run_script(it->second, std::move(job->script));
            return G_SOURCE_REMOVE;
        },
        new Job{this, std::string(label), std::move(script)}, +[](gpointer data) { delete static_cast<Job*>(data); });
    return {};
}

}  // namespace shell
