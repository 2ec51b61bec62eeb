#pragma once
// Finding the WebView2 runtime without Microsoft's loader DLL, as its documentation says the
// loader does. The decision is a pure function over what the registry and the environment say,
// so a table can test it anywhere; find_webview_engine reads them and checks the files.
#include <optional>
#include <string>
#include <vector>

#include "system/path.hpp"

namespace shell::win32 {

// The release channels, most stable first (COREWEBVIEW2_RELEASE_CHANNELS' order).
enum class Channel { stable, beta, dev, canary };

// One runtime Edge's updater registered: Clients\{id} "pv" and ClientState\{id} "EBWebView".
struct Registered {
    Channel channel = Channel::stable;
    bool per_user = false;  // HKCU; otherwise HKLM (32-bit view)
    std::wstring version;   // "pv"; empty or 0.0.0.0 is not installed
    std::wstring folder;    // "EBWebView"
};

// What the machine says about the runtime, for this program. Policy values are those under
// Software\Policies\Microsoft\Edge\WebView2\<name> for this executable's name (or "*").
struct RuntimeSetup {
    sys::Path executable_dir;
    std::optional<std::wstring> folder_policy, folder_variable;                      // BrowserExecutableFolder
    std::optional<std::wstring> search_kind_policy, search_kind_variable;            // ChannelSearchKind
    std::optional<std::wstring> release_channels_policy, release_channels_variable;  // ReleaseChannels
    std::vector<Registered> registered;
};

// Where the engine is: <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, and the runtime type
// to pass it: 0 for an installed (Evergreen) runtime, 1 for a fixed-version one in a folder of
// its own.
struct RuntimeChoice {
    sys::Path folder;
    int runtime_type = 0;
    friend bool operator==(const RuntimeChoice&, const RuntimeChoice&) = default;
};

// The candidates in the order the loader tries them; the first whose engine exists is used.
std::vector<RuntimeChoice> runtime_candidates(const RuntimeSetup& setup);

sys::Path engine_dll(const sys::Path& folder);

// The engine DLL and runtime type of the runtime the machine has; none when there is none.
std::optional<RuntimeChoice> find_webview_engine();

// The user data folder an administrator's UserDataFolder policy or WEBVIEW2_USER_DATA_FOLDER
// names (in that order); none when neither does.
std::optional<std::wstring> user_data_folder_override();

// A variable of the process environment; none when it is not set.
std::optional<std::wstring> environment_variable(const wchar_t* name);

}  // namespace shell::win32
