// The window policy as a table: what a page's navigation does, for each kind of address.
#include <gtest/gtest.h>

#include <string>

#include "dialogs.hpp"
#include "shell/policy.hpp"

namespace {

using shell::policy::Verdict;

struct Case {
    const char* url;
    bool gesture, redirect, new_window;
    Verdict expected;
};

shell::policy::WindowState on_the_interface() {
    shell::policy::WindowState window{"rovarov://localhost/"};
    shell::policy::program_navigated(window, "http://127.0.0.1:4711/tv/");
    return window;
}

TEST(WindowPolicy, PageNavigations) {
    const Case cases[] = {
        {"http://127.0.0.1:4711/tv/other?x#y", false, false, false, Verdict::load},
        {"HTTP://127.0.0.1:4711/", false, true, false, Verdict::load},  // a redirect within the origin
        {"http://127.0.0.1:4712/", false, false, false, Verdict::refuse},
        {"http://127.0.0.1:4712/", true, false, false, Verdict::hand_to_os},
        {"https://127.0.0.1:4711/", true, false, false, Verdict::hand_to_os},  // another scheme, another origin
        {"http://127.0.0.2:4711/", true, true, false, Verdict::refuse},        // a redirect away
        {"http://127.0.0.1:4711@evil.example/", true, false, false, Verdict::refuse},
        {"mailto:a@example.org", true, false, false, Verdict::hand_to_os},
        {"mailto:a@example.org", false, false, false, Verdict::refuse},
        {"mailto:", true, false, false, Verdict::refuse},
        {"rovarov://localhost/index.html", false, false, false, Verdict::refuse},  // history back
        {"file:///etc/passwd", true, false, false, Verdict::refuse},
        {"data:text/html,x", true, false, false, Verdict::refuse},
        {"javascript:alert(1)", true, false, false, Verdict::refuse},
        {"ms-settings:display", true, false, false, Verdict::refuse},
        {"blob:http://127.0.0.1:4711/1234", true, false, false, Verdict::refuse},
        {"http://example.org/a b", true, false, false, Verdict::refuse},       // a space
        {"http://example.org/\x1b[2J", true, false, false, Verdict::refuse},   // a control character
        {"http://example.org/\xc3\xa9", true, false, false, Verdict::refuse},  // raw non-ASCII
        {"http://example.org/", true, false, true, Verdict::hand_to_os},       // window.open with a click
        {"http://example.org/", false, false, true, Verdict::refuse},          // a popup by itself
        {"http://127.0.0.1:4711/tv/", true, false, true, Verdict::refuse},     // never a second view
        {"rovarov://localhost/index.html", true, false, true, Verdict::refuse},
    };
    const auto window = on_the_interface();
    for (const auto& c : cases)
        EXPECT_EQ(shell::policy::decide(window, {c.url, c.gesture, c.redirect, c.new_window}), c.expected) << c.url;
}

TEST(WindowPolicy, OnlyGetNavigationsAreHandedOut) {
    struct MethodCase {
        const char* url;
        const char* method;
        bool new_window;
        Verdict expected;
    };
    const MethodCase cases[] = {
        {"http://example.org/form", "GET", false, Verdict::hand_to_os},
        {"http://example.org/form", "get", false, Verdict::hand_to_os},
        {"http://example.org/form", "POST", false, Verdict::refuse},  // its body would be lost
        {"http://example.org/form", "POST", true, Verdict::refuse},   // target="_blank" on the form
        {"mailto:a@example.org", "POST", false, Verdict::refuse},
        {"http://127.0.0.1:4711/tv/form", "POST", false, Verdict::load},  // the interface's own forms
    };
    const auto window = on_the_interface();
    for (const auto& c : cases) {
        shell::policy::Request request{.url = c.url, .user_gesture = true, .new_window = c.new_window};
        request.method = c.method;
        EXPECT_EQ(shell::policy::decide(window, request), c.expected) << c.method << " " << c.url;
    }
}

TEST(WindowPolicy, OneHandOffPerGesture) {
    // A sequence of requests on one window, each with the gesture it came with.
    struct Step {
        const char* url;
        std::uint64_t gesture;
        bool new_window;
        Verdict expected;
    };
    const Step steps[] = {
        {"http://example.org/1", 1, true, Verdict::hand_to_os},
        {"http://example.org/2", 1, true, Verdict::refuse},   // the same click again
        {"http://example.org/3", 1, false, Verdict::refuse},  // a link or location.href in it
        {"mailto:a@example.org", 1, false, Verdict::refuse},
        {"http://127.0.0.1:4711/tv/next", 1, false, Verdict::load},  // the window's own stays
        {"http://example.org/4", 2, false, Verdict::hand_to_os},     // the next click
        {"http://example.org/5", 2, true, Verdict::refuse},
        {"http://example.org/6", 3, false, Verdict::hand_to_os},
        {"http://example.org/7", 0, false, Verdict::hand_to_os},  // an unknown gesture is one too
        {"http://example.org/8", 0, false, Verdict::refuse},
    };
    auto window = on_the_interface();
    for (const auto& step : steps) {
        shell::policy::Request request{.url = step.url, .user_gesture = true, .new_window = step.new_window};
        request.gesture = step.gesture;
        EXPECT_EQ(shell::policy::admit(window, request), step.expected) << step.url;
    }
    // What is refused anyway uses up no gesture.
    auto fresh = on_the_interface();
    shell::policy::Request popup{.url = "http://example.org/", .new_window = true};
    popup.gesture = 9;
    EXPECT_EQ(shell::policy::admit(fresh, popup), Verdict::refuse);
    popup.user_gesture = true;
    EXPECT_EQ(shell::policy::admit(fresh, popup), Verdict::hand_to_os);
}

// Before the method is known: as for a GET, within what the gesture has left, recording nothing.
TEST(WindowPolicy, AHandOffWhoseMethodIsNotKnownYet) {
    auto window = on_the_interface();
    shell::policy::Request form{.url = "http://example.org/form", .user_gesture = true};
    form.method = "POST";
    form.gesture = 1;
    EXPECT_TRUE(shell::policy::may_hand_out(window, form));
    EXPECT_EQ(shell::policy::admit(window, form), Verdict::refuse) << "once the method is known";
    EXPECT_TRUE(shell::policy::may_hand_out(window, form)) << "nothing recorded";
    shell::policy::Request link{.url = "http://example.org/link", .user_gesture = true};
    link.gesture = 1;
    EXPECT_EQ(shell::policy::admit(window, link), Verdict::hand_to_os);
    EXPECT_FALSE(shell::policy::may_hand_out(window, form)) << "the gesture has had its hand-off";
    shell::policy::Request own{.url = "http://127.0.0.1:4711/tv/next", .user_gesture = true};
    own.gesture = 2;
    EXPECT_FALSE(shell::policy::may_hand_out(window, own)) << "the window's own loads";
}

TEST(PageDialogs, ALeavePageGuardNeverHoldsTheWindow) {
    shell::dialogs::Run run;
    const auto now = shell::dialogs::Clock::now();
    for (int i = 0; i < 5; ++i) {
        const auto decision = shell::dialogs::open(run, shell::dialogs::Kind::leave_page, now);
        EXPECT_FALSE(decision.show);
        EXPECT_TRUE(decision.accept) << "leave";
    }
    EXPECT_EQ(run.in_a_row, 0) << "answered without a dialog, it counts for nothing";
}

TEST(PageDialogs, AfterAFewInARowTheUserCanStopThem) {
    using namespace std::chrono_literals;
    using shell::dialogs::Kind;
    // Each step: the page asks `after` the previous dialog closed; the user closes it, ticking
    // the offer or not.
    struct Step {
        std::chrono::milliseconds after;
        Kind kind;
        bool shown, offered, stop;
    };
    const Step steps[] = {
        {0ms, Kind::alert, true, false, false},
        {500ms, Kind::confirm, true, false, false},
        {3000ms, Kind::prompt, true, true, false},  // the third in a row
        {100ms, Kind::alert, true, true, false},
        {3001ms, Kind::alert, true, false, false},  // a pause: a new row
        {10ms, Kind::alert, true, false, false},
        {10ms, Kind::alert, true, true, true},  // stopped
        {10ms, Kind::alert, false, false, false},
        {60s, Kind::confirm, false, false, false},  // for as long as the document lives
        {0ms, Kind::leave_page, false, false, false},
    };
    shell::dialogs::Run run;
    auto now = shell::dialogs::Clock::now();
    int index = 0;
    for (const auto& step : steps) {
        now += step.after;
        const auto decision = shell::dialogs::open(run, step.kind, now);
        EXPECT_EQ(decision.show, step.shown) << "step " << index;
        EXPECT_EQ(decision.offer_stop, step.offered) << "step " << index;
        if (!decision.show) {
            EXPECT_EQ(decision.accept, step.kind == Kind::leave_page) << "step " << index;
        }
        if (decision.show) shell::dialogs::closed(run, now, step.stop);
        ++index;
    }
    shell::dialogs::new_document(run);
    EXPECT_TRUE(shell::dialogs::open(run, Kind::alert, now).show) << "a new document may ask again";
}

TEST(PageDialogs, OneAtATime) {
    shell::dialogs::Run run;
    const auto now = shell::dialogs::Clock::now();
    EXPECT_TRUE(shell::dialogs::open(run, shell::dialogs::Kind::alert, now).show);
    const auto second = shell::dialogs::open(run, shell::dialogs::Kind::confirm, now);
    EXPECT_FALSE(second.show);
    EXPECT_FALSE(second.accept);
}

TEST(PageDialogs, ShownAsTheApplicationsOwn) {
    const shell::DialogTexts texts{"Rovarov TV", "OK", "Annuleren", "Geen meldingen meer"};
    using shell::dialogs::Kind;
    struct LayoutCase {
        Kind kind;
        bool offer;
        std::vector<std::string> buttons;
        std::optional<std::string> entry, stop;
    };
    const LayoutCase cases[] = {
        {Kind::alert, false, {"OK"}, std::nullopt, std::nullopt},
        {Kind::confirm, false, {"Annuleren", "OK"}, std::nullopt, std::nullopt},
        {Kind::prompt, false, {"Annuleren", "OK"}, "standaard", std::nullopt},
        {Kind::alert, true, {"OK"}, std::nullopt, "Geen meldingen meer"},
    };
    for (const auto& c : cases) {
        const auto shown = shell::dialogs::layout(texts, c.kind, "Opslaan?", "standaard", c.offer);
        EXPECT_EQ(shown.title, "Rovarov TV") << "no page address, no \"JavaScript\"";
        EXPECT_EQ(shown.message, "Opslaan?");
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_EQ(shown.entry, c.entry);
        EXPECT_EQ(shown.stop_offer, c.stop);
    }
}

TEST(WindowPolicy, TheBuiltInPageOnlyUntilTheProgramLeavesIt) {
    shell::policy::WindowState window{"rovarov://localhost/"};
    EXPECT_EQ(shell::policy::decide(window, {"rovarov://localhost/index.html"}), Verdict::load);
    EXPECT_EQ(shell::policy::decide(window, {"http://127.0.0.1:4711/tv/"}), Verdict::refuse) << "not yet the app's";
    shell::policy::program_navigated(window, "http://127.0.0.1:4711/tv/");
    EXPECT_EQ(shell::policy::decide(window, {"rovarov://localhost/index.html"}), Verdict::refuse);
    EXPECT_EQ(shell::policy::decide(window, {"http://127.0.0.1:4711/tv/"}), Verdict::load);
}

TEST(WindowPolicy, ExternalAddressesAreBounded) {
    const std::string longest = "http://example.org/" + std::string(shell::policy::max_external_length - 19, 'a');
    EXPECT_EQ(shell::policy::external_address(longest), longest);
    EXPECT_EQ(shell::policy::external_address(longest + "a"), std::nullopt);
    EXPECT_EQ(shell::policy::external_address("HTTPS://example.org/"), "https://example.org/");
    EXPECT_EQ(shell::policy::external_address("http:///nohost"), std::nullopt);
    EXPECT_EQ(shell::policy::external_address("http://example.org:99999/"), std::nullopt);
}

TEST(WindowPolicy, Origins) {
    EXPECT_EQ(shell::policy::origin_of("http://127.0.0.1/"), (shell::policy::Origin{"http", "127.0.0.1", 80}));
    EXPECT_EQ(shell::policy::origin_of("https://Example.ORG:443/x"),
              (shell::policy::Origin{"https", "example.org", 443}));
    EXPECT_EQ(shell::policy::origin_of("http://[::1]:8080/"), (shell::policy::Origin{"http", "[::1]", 8080}));
    EXPECT_EQ(shell::policy::origin_of("mailto:a@example.org"), std::nullopt);
    EXPECT_EQ(shell::policy::origin_of("http://a:b@host/"), std::nullopt);
}

}  // namespace
