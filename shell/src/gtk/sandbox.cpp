// The web content process in WebKitGTK's sandbox (bubblewrap, seccomp, its own namespaces and a
// filtered session bus), wherever this system can run it. Where it cannot (no bwrap or
// xdg-dbus-proxy, no user namespaces) the engine would fail to start its web process and leave
// the window blank; then the process runs unsandboxed, as before, and says so.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "../warnings.hpp"
#include "backend.hpp"

namespace shell::gtk {
namespace {

// The helpers WebKitGTK runs, at the paths its build names (strings in libwebkit2gtk-4.1.so.0).
constexpr const char* bwrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

bool sandbox_can_run() {
    if (::access(bwrap, X_OK) != 0 || ::access(dbus_proxy, X_OK) != 0) return false;
    // bwrap needs new user and mount namespaces; a child that only asks for them tells in a
    // millisecond or two, where a trial run of bwrap itself took tens.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// WebKit's bubblewrap launcher keeps what it hands each sandbox below the user's cache folder
// (GLib's, then .flatpak/webkit-*); where that folder cannot be made (HOME naming a folder that
// does not exist, XDG_CACHE_HOME unset) the web process dies at its start and WebKit ends the
// program with it.
bool cache_folder_usable() {
    const char* cache = g_get_user_cache_dir();
    return cache && g_path_is_absolute(cache) && g_mkdir_with_parents(cache, 0700) == 0;
}

// The same launcher writes each sandbox's bwrapinfo.json below GLib's runtime folder
// (.flatpak/webkit-*: XDG_RUNTIME_DIR, else the cache folder). Where nothing can be written there
// (a full file system) bwrap fails ("Write to info_fd: No space left on device"), the web process
// never starts, and bwrap's own child is left running without a parent. One block written and
// removed again tells.
bool runtime_folder_writable() {
    const char* runtime = g_get_user_runtime_dir();
    if (!runtime || g_mkdir_with_parents(runtime, 0700) != 0) return false;
    std::string name = std::string(runtime) + "/.rovarov-space-XXXXXX";
    const int file = g_mkstemp_full(name.data(), O_RDWR | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const char block[4096] = {};
    const bool written = ::write(file, block, sizeof block) == static_cast<ssize_t>(sizeof block);
    ::close(file);
    ::unlink(name.c_str());
    return written;
}

}  // namespace

void enable_sandbox_where_possible(WebKitWebContext* context) {
    if (!cache_folder_usable()) {
        warn(std::string("the web content runs without a sandbox: no cache folder can be made at \"") +
             g_get_user_cache_dir() + "\"");
        return;
    }
    if (!runtime_folder_writable()) {
        std::fprintf(stderr, "the web content runs without a sandbox: nothing can be written at \"%s\"\n",
                     g_get_user_runtime_dir());
        return;
    }
    if (sandbox_can_run()) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        // Measured under Xvfb without a GPU: inside the sandbox the DMA-BUF renderer stops
        // presenting frames (the window keeps the first one, or none); its shared-memory
        // fallback paints. With a render node it is left as it is; a user's own choice wins.
        if (!has_render_node()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    } else
        warn("the web content runs without a sandbox: bubblewrap cannot run here");
}

}  // namespace shell::gtk
