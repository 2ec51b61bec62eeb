// What the window does for a television's media: a channel starts with its sound, one page cannot
// take the machine's memory, and the screen stays on while a programme plays.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "backend.hpp"

namespace shell::gtk {
namespace {

// What the screen saver is asked (freedesktop.org's idle inhibition, org.freedesktop.ScreenSaver on the
// session bus: Inhibit(application, reason) -> cookie, UnInhibit(cookie); an inhibition also ends
// when the caller leaves the bus). The engine's own request comes from the web process, whose
// sandbox's filtered bus drops it (measured: with the sandbox on, none reaches the service);
// this process asks instead.
constexpr const char* saver_name = "org.freedesktop.ScreenSaver";
constexpr const char* saver_path = "/org/freedesktop/ScreenSaver";
constexpr const char* inhibit_reason = "Er speelt video of geluid";

struct Awake {
    std::string application;
    GObjectPtr<GDBusConnection> bus;
    bool playing = false;     // the page plays media with sound (is-playing-audio)
    bool fullscreen = false;  // enter-fullscreen until leave-fullscreen
    bool asking = false;      // an Inhibit call has not been answered yet
    bool gone = false;        // the view is gone: nothing more to hold
    bool refused = false;     // no inhibition to be had until playback stops and starts again
    std::optional<guint32> cookie;
};
using AwakePtr = std::shared_ptr<Awake>;

void release(Awake& awake) {
    if (!awake.cookie) return;
    g_dbus_connection_call(awake.bus.get(), saver_name, saver_path, saver_name, "UnInhibit",
                           g_variant_new("(u)", *std::exchange(awake.cookie, std::nullopt)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Brings the inhibition in line with what plays; one call at a time, so that a quick pause and
// play never leaves a second inhibition nobody releases.
void update(const AwakePtr& awake) {
    if (awake->asking) return;
    const bool wanted = !awake->gone && (awake->playing || awake->fullscreen);
    if (!wanted) {
        awake->refused = false;
        release(*awake);
        return;
    }
    if (awake->cookie || awake->refused) return;
    // The bus once something plays, not at start-up; without one there is nobody to ask.
    if (!awake->bus) awake->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!awake->bus) {
        awake->refused = true;
        return;
    }
    awake->asking = true;
    g_dbus_connection_call(
        awake->bus.get(), saver_name, saver_path, saver_name, "Inhibit",
        g_variant_new("(ss)", awake->application.c_str(), inhibit_reason), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* bus, GAsyncResult* result, gpointer data) {
            std::unique_ptr<AwakePtr> held(static_cast<AwakePtr*>(data));
            Awake& awake = **held;
            awake.asking = false;
            ErrorPtr error;
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out())) {
                guint32 cookie = 0;
                g_variant_get(reply, "(u)", &cookie);
                g_variant_unref(reply);
                awake.cookie = cookie;
            } else {
                // No screen saver on this bus, or none that inhibits: the screen is the desktop's.
                awake.refused = true;
            }
            update(*held);
        },
        new AwakePtr(awake));
}

constexpr const char* awake_key = "rovarov-awake";

AwakePtr& awake_of(WebKitWebView* view) {
    return *static_cast<AwakePtr*>(g_object_get_data(G_OBJECT(view), awake_key));
}

// A page in full screen (a film, muted or not) keeps the screen on too; FALSE lets the engine go
// on to full screen as before.
template <bool fullscreen>
gboolean on_fullscreen(WebKitWebView* view, gpointer) {
    auto& awake = awake_of(view);
    awake->fullscreen = fullscreen;
    update(awake);
    return FALSE;
}

}  // namespace

WebKitWebView* new_web_view(WebKitWebContext* context) {
    // WebKitWebsitePolicies' autoplay ALLOW: media with sound may start without a user's
    // gesture, as a TV starts its channel. The engine's default (ALLOW_WITHOUT_SOUND) refuses an
    // unmuted <video autoplay> and play() at load with NotAllowedError.
    GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    return WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies", policies.get(), nullptr));
}

unsigned web_process_memory_limit_mib(unsigned long long physical_bytes) {
    constexpr unsigned long long mib = 1024 * 1024;
    return static_cast<unsigned>(std::clamp(physical_bytes / 2 / mib, 256ULL, 2048ULL));
}

WebKitMemoryPressureSettings* web_process_memory_settings() {
    // WebKitMemoryPressureSettings for the web processes: the engine releases its caches from a
    // third of the limit on (conservative) and half of it (strict), its defaults, and ends a
    // process that stays above the limit once it has released what it can; the window then
    // reloads the page as after any ended web process. The engine's default limit is the whole
    // machine's memory, looked at every 30 s. Every 5 s here: measured with the interface idle,
    // each look costs the web process about 4 ms of CPU (every second, 0.5 % of a core), and a
    // page that allocates without end (one took 3.3 GB in 7 s) gets at most 5 s past the limit.
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
    const auto physical = pages > 0 && page_size > 0 ? static_cast<unsigned long long>(pages) * page_size : 0ULL;
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, web_process_memory_limit_mib(physical));
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 5.0);
    return settings;
}

void keep_screen_on_while_playing(WebKitWebView* view, std::string_view application) {
    auto awake = std::make_shared<Awake>();
    awake->application = application;
    g_object_set_data_full(
        G_OBJECT(view), awake_key, new AwakePtr(std::move(awake)), +[](gpointer data) {
            std::unique_ptr<AwakePtr> held(static_cast<AwakePtr*>(data));
            (*held)->gone = true;
            update(*held);
        });
    g_signal_connect(view, "notify::is-playing-audio", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                         auto& awake = awake_of(v);
                         awake->playing = webkit_web_view_is_playing_audio(v);
                         update(awake);
                     }),
                     nullptr);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_fullscreen<true>), nullptr);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_fullscreen<false>), nullptr);
}

}  // namespace shell::gtk
