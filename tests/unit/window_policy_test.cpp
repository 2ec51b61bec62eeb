// The window policy as a table: what a page's navigation does, for each kind of address.
#include <gtest/gtest.h>

#include <string>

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
        {"http://127.0.0.2:4711/", true, true, false, Verdict::refuse},         // a redirect away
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
        {"http://example.org/a b", true, false, false, Verdict::refuse},    // a space
        {"http://example.org/\x1b[2J", true, false, false, Verdict::refuse},  // a control character
        {"http://example.org/\xc3\xa9", true, false, false, Verdict::refuse},  // raw non-ASCII
        {"http://example.org/", true, false, true, Verdict::hand_to_os},        // window.open with a click
        {"http://example.org/", false, false, true, Verdict::refuse},           // a popup by itself
        {"http://127.0.0.1:4711/tv/", true, false, true, Verdict::refuse},      // never a second view
        {"rovarov://localhost/index.html", true, false, true, Verdict::refuse},
    };
    const auto window = on_the_interface();
    for (const auto& c : cases)
        EXPECT_EQ(shell::policy::decide(window, {c.url, c.gesture, c.redirect, c.new_window}), c.expected) << c.url;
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
    EXPECT_EQ(shell::policy::origin_of("https://Example.ORG:443/x"), (shell::policy::Origin{"https", "example.org", 443}));
    EXPECT_EQ(shell::policy::origin_of("http://[::1]:8080/"), (shell::policy::Origin{"http", "[::1]", 8080}));
    EXPECT_EQ(shell::policy::origin_of("mailto:a@example.org"), std::nullopt);
    EXPECT_EQ(shell::policy::origin_of("http://a:b@host/"), std::nullopt);
}

}  // namespace
