// The reference TV interface from the real server in the real web engine, at window sizes from
// the host's minimum to 2560 x 1440: every tile whole and on the screen, channel names on one
// line clear of their number badges, nothing pushed off the page. Run a second time with
// GDK_SCALE=2 for a scaled desktop: GTK 3 scales by whole numbers only, and the page is laid out
// in logical pixels at any scale (as WebView2 does at 150 %), so one scale covers the others.
// (WebKitGTK's page zoom is no stand-in: it leaves devicePixelRatio at 1 and sizes vw units by
// the unzoomed window, as measured here with WebKitGTK 2.50.)
//
// With ROVAROV_LAYOUT_SHOTS=<folder> each size is also saved as a PNG for a person to look at.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

struct Size {
    int width, height;
};

// The host's minimum and default window, common screens up to 2560 x 1440, and the two extremes
// of shape a resizable window allows.
const Size sizes[] = {{900, 560},  {1024, 640},  {1100, 700},  {1280, 720}, {1360, 840},
                      {1600, 900}, {1920, 1080}, {2560, 1440}, {900, 1440}, {2560, 560}};

// What is wrong with the laid-out page, or "ok".
constexpr const char* layout_problems = R"js(
(() => {
  const problems = [];
  const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
  const box = (el) => el.getBoundingClientRect();
  const within = (r, o, slack = 0.5) =>
    r.left >= o.left - slack && r.top >= o.top - slack && r.right <= o.right + slack && r.bottom <= o.bottom + slack;
  const screen = { left: 0, top: 0, right: vw, bottom: vh };
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const oneLine = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return range.getClientRects().length <= 1 && box(el).height < 1.9 * parseFloat(getComputedStyle(el).fontSize);
  };
  if (document.documentElement.scrollWidth > vw + 0.5) problems.push('page wider than the window');
  if (document.documentElement.scrollHeight > vh + 0.5) problems.push('page taller than the window');
  const list = document.querySelector('.now');
  const tiles = [...document.querySelectorAll('.tile')];
  if (tiles.length < 8) problems.push(`only ${tiles.length} tiles`);
  tiles.forEach((tile, i) => {
    const t = box(tile);
    if (!within(t, screen)) problems.push(`tile ${i + 1} runs off the window`);
    if (!within(t, box(list))) problems.push(`tile ${i + 1} is cut off by its list`);
    const num = box(tile.querySelector('.num')), logo = tile.querySelector('.logo');
    if (overlap(num, box(logo))) problems.push(`tile ${i + 1}: name over the number`);
    if (!oneLine(logo)) problems.push(`tile ${i + 1}: name wraps`);
    if (!within(box(logo), box(tile.querySelector('.thumb')))) problems.push(`tile ${i + 1}: name outside its picture`);
  });
  for (const selector of ['.top', '.wordmark', '.clock', '.hints', '.now h1']) {
    const el = document.querySelector(selector);
    if (!within(box(el), screen)) problems.push(`${selector} runs off the window`);
  }
  const later = document.querySelector('.later');
  if (getComputedStyle(later).display !== 'none') {
    if (!within(box(later), screen)) problems.push('the Straks panel runs off the window');
    if (tiles.length && overlap(box(later), box(tiles[0].parentElement))) problems.push('panel over the tiles');
  }
  const hints = box(document.querySelector('.hints'));
  if (tiles.some((tile) => overlap(box(tile), hints))) problems.push('tiles over the key hints');
  return problems.join('; ') || 'ok';
})()
)js";

class InterfaceLayout : public ::testing::TestWithParam<Size> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // The real server, started as the host starts it, on a port it picks.
        const char* argv[] = {ROVAROV_NODE_RUNTIME, ROVAROV_SOURCE_DIR "/resources/app/server.js", nullptr};
        gint out = -1;
        GError* error = nullptr;
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "ROVAROV_TV_PORT", "0", TRUE);
        ASSERT_TRUE(g_spawn_async_with_pipes(ROVAROV_SOURCE_DIR "/resources/app", const_cast<gchar**>(argv), env,
                                             G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &server, &server_in, &out,
                                             nullptr, &error))
            << (error ? error->message : "");
        g_strfreev(env);
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos && read(out, &c, 1) == 1) line += c;
        close(out);  // the server's further lines go nowhere; it never blocks on them (few, short)
        ASSERT_EQ(line.rfind("DERO_PORT=", 0), 0u) << line;
        origin = "http://127.0.0.1:" + line.substr(10, line.size() - 11);
    }
    static void TearDownTestSuite() {
        if (server > 0) {
            close(server_in);  // the server ends when its standard input closes
            kill(server, SIGKILL);
            g_spawn_close_pid(server);
        }
    }

    template <class Done>
    void spin(Done done) {
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
        ASSERT_TRUE(done()) << "the web engine did not answer";
    }

    std::string eval(const char* script) {
        struct Result {
            bool done = false;
            std::string text;
        } result;
        webkit_web_view_evaluate_javascript(
            view, script, -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                auto* out = static_cast<Result*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
                if (error) {
                    out->text = std::string("error: ") + error->message;
                    g_error_free(error);
                } else {
                    char* text = jsc_value_to_string(value);
                    out->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &result);
        spin([&] { return result.done; });
        return result.text;
    }

    void save_shot(const std::string& name) {
        const char* folder = std::getenv("ROVAROV_LAYOUT_SHOTS");
        if (!folder || !*folder) return;
        struct Shot {
            bool done = false;
            std::string path;
        } shot{false, std::string(folder) + "/" + name + ".png"};
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                auto* shot = static_cast<Shot*>(data);
                if (cairo_surface_t* surface =
                        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, nullptr)) {
                    cairo_surface_write_to_png(surface, shot->path.c_str());
                    cairo_surface_destroy(surface);
                }
                shot->done = true;
            },
            &shot);
        spin([&] { return shot.done; });
    }

    static inline GPid server = 0;
    static inline gint server_in = -1;
    static inline std::string origin;
    WebKitWebView* view = nullptr;
};

TEST_P(InterfaceLayout, EverythingFitsAndNothingOverlaps) {
    const Size size = GetParam();
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, (origin + "/tv/").c_str());
    spin([&] { return eval("document.body && document.body.dataset.ready") == "true"; });
    // Transitions of the chosen tile have settled and fonts are in.
    spin([&] { return eval("document.fonts.status") == "loaded"; });
    const gint64 settle = g_get_monotonic_time() + 300 * 1000;
    spin([&] { return g_get_monotonic_time() >= settle; });

    EXPECT_EQ(eval("`${innerWidth}x${innerHeight}`"), std::to_string(size.width) + "x" + std::to_string(size.height))
        << "the page sees the window in logical pixels";
    EXPECT_EQ(eval(layout_problems), "ok");
    save_shot(std::to_string(size.width) + "x" + std::to_string(size.height) + "@" +
              std::to_string(gtk_widget_get_scale_factor(window)) + "x");
    gtk_widget_destroy(window);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InterfaceLayout, ::testing::ValuesIn(sizes), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

}  // namespace
