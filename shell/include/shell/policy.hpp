#pragma once
// The window policy: what a page may make the application's window do. Decided here once; each
// backend asks it from its engine's events, and the recording shell records its answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::policy {

// Scheme, host and port of an absolute hierarchical address, lower-cased, the port made explicit.
struct Origin {
    std::string scheme, host;
    int port = 0;
    friend bool operator==(const Origin&, const Origin&) = default;
};
std::optional<Origin> origin_of(std::string_view url);

// What the window remembers for the policy.
struct WindowState {
    std::string built_in_origin;                 // where the built-in pages live, e.g. "rovarov://localhost/"
    std::optional<Origin> app_origin;            // the origin the program last navigated to, off the built-in pages
    bool left_built_in = false;                  // the program has navigated the window away from the built-in pages
    std::optional<std::uint64_t> handed_off_in;  // the user gesture of the last hand-off
};

// A navigation the page (not the program) asked for.
struct Request {
    std::string_view url;
    bool user_gesture = false;        // a click, a key, a tap
    bool redirect = false;            // a server redirect of a navigation under way
    bool new_window = false;          // window.open, target="_blank", any popup
    std::string_view method = "GET";  // the request's HTTP method (a form may POST)
    // Which of the user's gestures the request came with, as the backend tells them apart (a
    // count of presses, the system's time of the last input); the same value is the same gesture.
    std::uint64_t gesture = 0;
};

enum class Verdict {
    load,        // stays in the window
    hand_to_os,  // to the system's default handler; the window stays where it is
    refuse,      // dropped
};
Verdict decide(const WindowState& window, const Request& request);

// decide(), with at most one hand-off per user gesture: of everything a page asks for within one
// gesture, the first address the system's handler gets is the only one. Records the hand-off.
Verdict admit(WindowState& window, const Request& request);
// Whether admit() could still hand the request out once its method is known, for an engine that
// tells the method only later, with the request itself: decided as for a GET, records nothing.
bool may_hand_out(const WindowState& window, const Request& request);

// The state after the program itself navigated the window to `url`.
void program_navigated(WindowState& window, std::string_view url);

// The address as handed to the system's handler: an http, https or mailto address, parsed,
// bounded in length and free of control characters, spaces and non-ASCII bytes; none otherwise.
std::optional<std::string> external_address(std::string_view url);
inline constexpr std::size_t max_external_length = 2048;

// Dev tools, the engine's full context menu and its browser keys exist in Debug builds only.
#ifdef NDEBUG
inline constexpr bool developer_build = false;
#else
inline constexpr bool developer_build = true;
#endif

}  // namespace shell::policy
