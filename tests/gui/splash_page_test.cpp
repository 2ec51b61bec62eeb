// The splash page in the real web engine: its look and its showStartupError function, and the
// host's error script evaluated the way the host sends it.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>

#include "startup_diagnostics.hpp"
#include "system/handle.hpp"

namespace {

const std::string sentence =
    "Sluit de app en start hem opnieuw. Blijft dit gebeuren, installeer Rovarov TV dan opnieuw.";

class SplashPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }

    void SetUp() override {
        std::ifstream file(ROVAROV_SOURCE_DIR "/dist/index.html", std::ios::binary);
        std::stringstream html;
        html << file.rdbuf();
        window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 1360, 840);
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        load(html.str(), "rovarov://localhost/index.html");
    }
    void TearDown() override { gtk_widget_destroy(window); }

    void load(const std::string& html, const char* base) {
        loaded = false;
        const gulong id =
            g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                                 if (e == WEBKIT_LOAD_FINISHED) static_cast<SplashPage*>(self)->loaded = true;
                             }),
                             this);
        webkit_web_view_load_html(view, html.c_str(), base);
        spin([&] { return loaded; });
        g_signal_handler_disconnect(view, id);
    }

    template <class Done>
    void spin(Done done) {
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
        ASSERT_TRUE(done()) << "the web engine did not answer";
    }

    // Evaluates the script and returns its value as JSON, or "error: …".
    std::string eval(const std::string& script) {
        struct Result {
            bool done = false;
            std::string text;
        } result;
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                auto* out = static_cast<Result*>(data);
                sys::Unique<GError*, g_error_free> error;
                sys::Unique<JSCValue*, g_object_unref> value(
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, error.out()));
                if (error) {
                    out->text = std::string("error: ") + error.get()->message;
                } else {
                    sys::Unique<char*, g_free> json(jsc_value_to_json(value.get(), 0));
                    out->text = json ? json.get() : "undefined";
                }
                out->done = true;
            },
            &result);
        spin([&] { return result.done; });
        return result.text;
    }
    std::string style(const char* selector, const char* property, const char* pseudo = "null") {
        return eval(std::string("getComputedStyle(document.querySelector('") + selector + "'), " + pseudo +
                    ").getPropertyValue('" + property + "')");
    }
    std::string error_text() { return eval("document.getElementById('error').textContent"); }
    static std::string json(const std::string& s) {
        std::string out = "\"";
        for (char c : s) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return out + "\"";
    }

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
};

TEST_F(SplashPage, DocumentAndLook) {
    EXPECT_EQ(eval("document.documentElement.lang"), "\"nl\"");
    EXPECT_EQ(eval("document.title"), "\"Rovarov TV\"");
    EXPECT_EQ(eval("document.characterSet"), "\"UTF-8\"");
    EXPECT_EQ(eval("document.querySelector('.mark').textContent"), "\"RovarovTV\"");
    EXPECT_EQ(eval("document.body.lastElementChild.tagName"), "\"SCRIPT\"");
    EXPECT_EQ(eval("document.querySelectorAll('img, link, iframe, script[src]').length"), "0") << "self-contained";
    EXPECT_EQ(style("body", "background-color"), "\"rgb(20, 18, 15)\"");
    EXPECT_EQ(style(".mark", "color"), "\"rgb(243, 237, 227)\"");
    EXPECT_EQ(style(".mark i", "background-color"), "\"rgb(69, 168, 98)\"");
    EXPECT_EQ(style(".mark small", "color"), "\"rgb(108, 198, 132)\"");
    EXPECT_EQ(style(".bar", "width"), "\"160px\"");
    EXPECT_EQ(style(".bar", "height"), "\"3px\"");
    EXPECT_EQ(style(".bar", "background-color"), "\"rgb(42, 38, 31)\"");
    EXPECT_EQ(style(".bar", "animation-name", "'::after'"), "\"slide\"");
    EXPECT_EQ(style(".bar", "animation-duration", "'::after'"), "\"1.1s\"");
    EXPECT_EQ(style(".bar", "animation-iteration-count", "'::after'"), "\"infinite\"");
    EXPECT_EQ(style(".bar", "width", "'::after'"), "\"64px\"") << "40 % of the track";
    EXPECT_EQ(style("#error", "display"), "\"none\"");
    EXPECT_EQ(style("#error", "color"), "\"rgb(165, 155, 140)\"");
    EXPECT_EQ(style("#bar", "display"), "\"block\"");
}

TEST_F(SplashPage, ShowStartupErrorReplacesTheBarWithTheText) {
    EXPECT_EQ(eval("typeof window.showStartupError"), "\"function\"");
    EXPECT_EQ(eval("window.showStartupError('Lokale server: <b>x</b> & y')"), "undefined") << "returns nothing";
    EXPECT_EQ(style("#bar", "display"), "\"none\"");
    EXPECT_EQ(style("#error", "display"), "\"block\"");
    EXPECT_EQ(error_text(), json("Lokale server: <b>x</b> & y " + sentence));
    EXPECT_EQ(eval("document.querySelectorAll('#error *').length"), "1") << "mark-up stays text";

    eval("window.showStartupError('tweede')");
    EXPECT_EQ(error_text(), json("tweede " + sentence)) << "replaced, not added";
    eval("window.showStartupError()");
    EXPECT_EQ(error_text(), json("undefined " + sentence));
    eval("window.showStartupError('')");
    EXPECT_EQ(error_text(), json(" " + sentence));
}

TEST_F(SplashPage, DirectionControlsInTheMessageLeaveTheSentenceAsWritten) {
    // Overrides, embeddings and isolates, closed and left open.
    for (const char* message :
         {"\u202Eserver\u202C fout", "\u202Eopen override", "\u2067isolate", "\u202B\u202Atwee", "\u200F\u061Cmarks"}) {
        eval(std::string("window.showStartupError('") + message + "')");
        EXPECT_EQ(eval("document.getElementById('error').textContent.endsWith(' ' + " + json(sentence) + ")"), "true");
        // The sentence's first letter is drawn left of its last one, on the same line.
        EXPECT_EQ(
            eval("(() => { const text = document.getElementById('error').lastChild;"
                 " const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1);"
                 " return r.getBoundingClientRect(); };"
                 " const first = at(1), last = at(text.length - 1);"
                 " return first.top === last.top ? first.left < last.left : first.top < last.top; })()"),
            "true")
            << message;
    }
}

TEST_F(SplashPage, TheHostsScriptDeliversTheMessageUnchanged) {
    const std::string message =
        "Lokale server: \"aanhalingstekens\" \\ 'apostrof'\nregel twee \xC3\xA9\xC3\xAB\xC3\xAF \xE2\x80\xA8 \x01 e\xCC\x81";
    eval(rovarov::startup_error_script(message));
    // The expected text reaches the page as UTF-8 bytes, independent of the literal under test.
    std::string bytes;
    for (unsigned char c : message + " " + sentence) bytes += std::to_string(c) + ",";
    EXPECT_EQ(eval("document.getElementById('error').textContent === new TextDecoder().decode(new Uint8Array([" +
                   bytes + "]))"),
              "true");
}

TEST_F(SplashPage, TheGuardMakesTheScriptHarmlessElsewhere) {
    load("<!doctype html><p>another document</p>", "http://127.0.0.1:1/tv/");
    EXPECT_EQ(eval(rovarov::startup_error_script("x")), "undefined");
}

}  // namespace
