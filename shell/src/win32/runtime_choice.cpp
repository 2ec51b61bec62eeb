// The runtime lookup's decision, free of the registry and the file system.
#include <algorithm>
#include <array>

#include "runtime.hpp"

namespace shell::win32 {
namespace {

// Absolute: a drive letter and a separator, or a path from a root or share ("\\server\...").
bool is_relative(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return false;
    return !(path.starts_with(L"\\") || path.starts_with(L"/"));
}

bool installed(const std::wstring& version) { return !version.empty() && version != L"0.0.0.0"; }

std::optional<std::wstring> first_of(const std::optional<std::wstring>& policy,
                                     const std::optional<std::wstring>& variable) {
    // The administrator's policy overrides the environment variable; empty means not set.
    if (policy && !policy->empty()) return policy;
    if (variable && !variable->empty()) return variable;
    return std::nullopt;
}

// ReleaseChannels as the policy and the variable spell it: channel numbers separated by commas,
// 0 the WebView2 Runtime, 1 Beta, 2 Dev, 3 Canary. Nothing valid: every channel.
std::array<bool, 4> channels_of(const std::optional<std::wstring>& text) {
    std::array<bool, 4> wanted{};
    bool any = false;
    if (text)
        for (wchar_t c : *text)
            if (c >= L'0' && c <= L'3') wanted[static_cast<std::size_t>(c - L'0')] = any = true;
    if (!any) wanted.fill(true);
    return wanted;
}

}  // namespace

sys::Path engine_dll(const sys::Path& folder) { return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"; }

std::vector<RuntimeChoice> runtime_candidates(const RuntimeSetup& setup) {
    // A browser folder given by policy or WEBVIEW2_BROWSER_EXECUTABLE_FOLDER replaces the search:
    // a fixed-version runtime, relative to the executable's folder when relative (documented on
    // CreateCoreWebView2EnvironmentWithOptions and CoreWebView2Environment.CreateAsync).
    if (const auto folder = first_of(setup.folder_policy, setup.folder_variable)) {
        return {
            RuntimeChoice{is_relative(*folder) ? setup.executable_dir / sys::Path(*folder) : sys::Path(*folder), 1}};
    }
    // Stable (the WebView2 Runtime), Beta, Dev, Canary; ChannelSearchKind 1 (LEAST_STABLE)
    // reverses that, ReleaseChannels narrows it (COREWEBVIEW2_CHANNEL_SEARCH_KIND,
    // ICoreWebView2EnvironmentOptions7; "can be overridden by the corresponding registry key
    // ChannelSearchKind or the environment variable WEBVIEW2_CHANNEL_SEARCH_KIND"). In each
    // channel a per-user install first, then the machine's ("trying to find first per user
    // install and then per machine install", CreateCoreWebView2EnvironmentWithOptions).
    std::array<Channel, 4> order{Channel::stable, Channel::beta, Channel::dev, Channel::canary};
    if (first_of(setup.search_kind_policy, setup.search_kind_variable) == std::optional<std::wstring>(L"1"))
        std::reverse(order.begin(), order.end());
    const auto wanted = channels_of(first_of(setup.release_channels_policy, setup.release_channels_variable));
    std::vector<RuntimeChoice> candidates;
    for (const Channel channel : order) {
        if (!wanted[static_cast<std::size_t>(channel)]) continue;
        for (const bool per_user : {true, false})
            for (const auto& runtime : setup.registered)
                if (runtime.channel == channel && runtime.per_user == per_user && installed(runtime.version) &&
                    !runtime.folder.empty())
                    candidates.push_back({sys::Path(runtime.folder), 0});
    }
    return candidates;
}

}  // namespace shell::win32
