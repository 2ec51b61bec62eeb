/*
 * Turns constants compiled into the program into two records for the shell: the application's
 * configuration and the main window's settings. Both functions build a fresh value on each call
 * and keep no state between calls. They meet in one place: the page the window opens is one of the
 * configuration's assets.
 */
#include "config.hpp"

#include <cstdlib>
#include <cstdio>

#include "messages.hpp"
#include "product.hpp"
#include "semver.hpp"
#include "window_icon.hpp"
#include "shell/shell.hpp"

extern const char splash_page_html[];
extern const std::size_t splash_page_html_size;

namespace rovarov {

shell::AppConfig build_app_config() {
    shell::AppConfig config;
    config.product_name = product::name;
    config.version = product::version;
    config.identifier = product::identifier;
    // The same id as the installer's shortcut (packaging/windows/installer.nsi).
    config.app_user_model_id = product::identifier;
    // The key is the window's start page from main_window_settings, "index.html", with a leading
    // slash, so the two change together. The length is passed along because the array is declared
    // here without a size.
    config.assets.emplace("/index.html", shell::Asset{"text/html; charset=utf-8",
                                                      std::string_view(splash_page_html, splash_page_html_size)});
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    config.webview_install_mode = shell::WebViewInstallMode::embed_bootstrapper;
    config.webview_install_silent = true;

    // The package record takes the parsed version, so the parse has to succeed before *version is
    // read below.
    auto version = parse_semver(product::version);
    if (!version) {
        // A constant of the build; it cannot fail in a program that passed its tests.
        std::fprintf(stderr, "invalid product version %s: %s\n", product::version, version.error().c_str());
        std::abort();
    }
    config.package = {product::name, *version, "", product::description, product::package_name};
    config.dialog_texts = {
        .title = product::name,
        .ok = std::string(message::dialog_ok),
        .cancel = std::string(message::dialog_cancel),
        .stop_dialogs = std::string(message::stop_dialogs),
    };
    config.missing_runtime_text = message::missing_runtime;
    config.default_window_icon = shell::executable_icon(product::icon_group_id);
    // executable_icon can come back empty; the built-in icon then takes its place.
    if (!config.default_window_icon) config.default_window_icon = built_in_window_icon();
    return config;
}

shell::WindowSpec main_window_settings() {
    return {
        .label = std::string(main_window_label),
        .start_page = "index.html",
        .title = product::name,
        .inner_size = {1360, 840},
        .min_inner_size = {900, 560},
        .centered = true,
        .resizable = true,
        .background = 0x14120F,  // the splash page's --bg
    };
}

}  // namespace rovarov
