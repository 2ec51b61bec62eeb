#include "config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace rovarov {
namespace {

TEST(Config, RecordValues) {
    const auto config = build_app_config();
    EXPECT_EQ(config.product_name, "Rovarov TV");
    EXPECT_EQ(config.version, "1.0.0");
    EXPECT_EQ(config.identifier, "nl.rovarov.tv");
    EXPECT_TRUE(config.windows.empty()) << "the shell opens no window by itself";
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.ico"}));
    EXPECT_EQ(config.webview_install_mode, shell::WebViewInstallMode::embed_bootstrapper);
    EXPECT_TRUE(config.webview_install_silent);

    EXPECT_EQ(config.package.name, "Rovarov TV");
    EXPECT_EQ(config.package.version, (shell::SemanticVersion{1, 0, 0, "", ""}));
    EXPECT_EQ(config.package.authors, "");
    EXPECT_EQ(config.package.description, "Rovarov TV \xE2\x80\x94 standalone Windows-app");
    EXPECT_EQ(config.package.package_name, "rovarov-tv");
}

TEST(Config, TheSplashPageIsTheOnlyAssetByteForByte) {
    const auto config = build_app_config();
    ASSERT_EQ(config.assets.size(), 1u);
    const auto& page = config.assets.at("/index.html");
    EXPECT_EQ(page.mime_type, "text/html; charset=utf-8");
    std::ifstream file(ROVAROV_SOURCE_DIR "/dist/index.html", std::ios::binary);
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(page.bytes, expected.str());
}

TEST(Config, ThePagesDialogsSpeakDutchUnderTheAppsName) {
    const auto texts = build_app_config().dialog_texts;
    EXPECT_EQ(texts.title, "Rovarov TV");
    EXPECT_EQ(texts.ok, "OK");
    EXPECT_EQ(texts.cancel, "Annuleren");
    EXPECT_EQ(texts.stop_dialogs, "Geen meldingen meer van deze pagina");
}

TEST(Config, WithoutTheRuntimeTheUserIsToldInDutch) {
    EXPECT_EQ(build_app_config().missing_runtime_text,
              "De WebView2-runtime van Microsoft ontbreekt. Installeer Rovarov TV opnieuw of installeer de "
              "WebView2-runtime.");
}

TEST(Config, MainWindowSettings) {
    const auto settings = main_window_settings();
    EXPECT_EQ(settings.label, "main");
    EXPECT_EQ(settings.start_page, "index.html");
    EXPECT_EQ(settings.title, "Rovarov TV");
    EXPECT_EQ(settings.inner_size, (shell::LogicalSize{1360, 840}));
    EXPECT_EQ(settings.min_inner_size, (shell::LogicalSize{900, 560}));
    EXPECT_TRUE(settings.centered);
    EXPECT_TRUE(settings.resizable);
}

}  // namespace
}  // namespace rovarov
