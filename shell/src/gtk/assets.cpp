// Built-in pages, served from memory on an origin of their own, away from anything on the network.
#include <string>

#include "../address.hpp"
#include "backend.hpp"

namespace shell::gtk {
namespace {

constexpr const char* asset_scheme = "rovarov";

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = static_cast<const AppConfig*>(data)->assets;
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto asset = assets.find(path);
    if (asset == assets.end()) {
        ErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not a built-in page", path.data()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const auto& bytes = asset->second.bytes;  // static, lives as long as the program
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(asset->second.mime_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config) {
    // The configuration lives in the backend, as long as the web context.
    webkit_web_context_register_uri_scheme(context, asset_scheme, serve_asset, const_cast<AppConfig*>(&config),
                                           nullptr);
}

std::string start_address(std::string_view page) { return window_address(page, asset_origin); }

}  // namespace shell::gtk
