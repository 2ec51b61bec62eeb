// Where the application's files are on Linux.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "../warnings.hpp"
#include "paths.hpp"
#include "system/paths.hpp"

namespace shell::gtk {
namespace {

// XDG: $<variable> when it is absolute (a relative one is invalid and must be ignored), else
// <home>/<fallback>.
Result<std::filesystem::path> user_dir(const char* variable, const char* fallback, std::string_view identifier) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') return std::filesystem::path(xdg) / identifier;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || *home != '/') return std::unexpected(Error{"no home folder"});
    return std::filesystem::path(home) / fallback / identifier;
}

// Why the folder cannot hold the engine's files once made; nothing when it can.
std::optional<std::string> unusable(const Result<std::filesystem::path>& folder) {
    if (!folder) return folder.error().description;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (!error && !std::filesystem::is_directory(*folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error && ::access(folder->c_str(), R_OK | W_OK | X_OK) != 0)
        error = std::error_code(errno, std::generic_category());
    if (!error) return std::nullopt;
    return folder->string() + ": " + error.message();
}

}  // namespace

Result<std::filesystem::path> executable_dir() {
    auto dir = sys::executable_dir();
    if (!dir) return std::unexpected(Error{"cannot locate the executable: " + sys::describe(dir.error())});
    return std::filesystem::path(*dir);
}

Result<std::filesystem::path> user_data_dir(std::string_view identifier) {
    return user_dir("XDG_DATA_HOME", ".local/share", identifier);
}

WebKitWebContext* make_web_context(std::string_view identifier) {
    // The folders WebKit's default context takes (its data and cache folders named after the
    // program), but by the XDG rules as the log reads them: GLib takes a relative value as it is.
    const auto data = user_data_dir(identifier);
    const auto cache = user_dir("XDG_CACHE_HOME", ".cache", identifier);
    auto why = unusable(data);
    if (!why) why = unusable(cache);
    // A folder the engine cannot use ends the program inside WebKit (a failed assertion, or
    // bubblewrap refusing to bind it): then the engine keeps its data in memory for this run.
    GObjectPtr<WebKitWebsiteDataManager> manager(
        why ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", data->c_str(), "base-cache-directory",
                                              cache->c_str(), nullptr));
    if (why)
        warn("the web engine keeps its data in memory for this run: " + *why);
    else
        // Without a file of its own the engine keeps cookies in memory, the data folder or not:
        // a login (a cookie with Max-Age) would go with every restart. Cookies for the session
        // alone still end with it.
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     (*data / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    sys::Unique<WebKitMemoryPressureSettings*, webkit_memory_pressure_settings_free> memory(
        web_process_memory_settings());
    return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                           "memory-pressure-settings", memory.get(), nullptr));
}

}  // namespace shell::gtk
