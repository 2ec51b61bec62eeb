#pragma once
// What the shell is built from: the application's configuration record and its companions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct LogicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;  // without the leading '-'
    std::string build;        // without the leading '+'
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R G B A, rows top to bottom
};

enum class WebViewInstallMode { embed_bootstrapper, download_bootstrapper, offline_installer, fixed_runtime };

// A built-in web asset; the shell serves it from memory.
struct Asset {
    std::string_view mime_type;
    std::string_view bytes;
};

struct WindowSpec {
    std::string label;
    std::string start_page;  // a key of the built-in assets without its leading slash
    std::string title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    bool centered = true;
    bool resizable = true;
    // 0xRRGGBB: the window and its web view before the first paint and wherever the engine has
    // nothing to draw (a crashed page), so no white or grey frame shows.
    std::uint32_t background = 0xFFFFFF;
};

// The words of the page's dialogs (alert, confirm, prompt), which the window shows as the
// application's own, in the application's language.
struct DialogTexts {
    std::string title;  // the dialog's title: the application's name, never the page's address
    std::string ok;
    std::string cancel;
    std::string stop_dialogs;  // offered after a few dialogs in a row: no more from this page
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    // Windows: the AppUserModelID the taskbar groups and pins by; the installer's Start-menu
    // shortcut carries the same one. Empty: Windows derives one from the executable's path.
    std::string app_user_model_id;
    std::map<std::string, Asset, std::less<>> assets;  // key "/index.html"
    std::vector<WindowSpec> windows;                   // opened by the shell itself when ready
    std::vector<std::string> bundle_icons;
    WebViewInstallMode webview_install_mode = WebViewInstallMode::embed_bootstrapper;
    bool webview_install_silent = true;
    std::string fixed_runtime_folder;  // only for fixed_runtime
    PackageIdentity package;
    std::optional<RgbaImage> default_window_icon;
    DialogTexts dialog_texts;
    // Windows: what the user is told, in a message box under the product's name and on standard
    // error, when no WebView2 runtime is installed; start-up then fails with it.
    std::string missing_runtime_text;
};

}  // namespace shell
