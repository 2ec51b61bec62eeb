#include "runtime.hpp"

#include <windows.h>

#include <string>
#include <tuple>
#include <utility>

#include "system/handle.hpp"
#include "system/paths.hpp"

namespace shell::win32 {
namespace {

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& subkey, const wchar_t* name, REGSAM view) {
    sys::Unique<HKEY, ::RegCloseKey> key;
    if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(512, L'\0');
    DWORD type = 0, bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    LSTATUS status = ::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
    if (status == ERROR_MORE_DATA) {
        value.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

bool exists(const sys::Path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The client ids of the runtime's channels with Edge's updater: the WebView2 Runtime, and Edge
// Beta, Dev and Canary (Microsoft Edge update policies, Install{…} per channel).
constexpr std::pair<Channel, std::wstring_view> channel_clients[] = {
    {Channel::stable, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {Channel::beta, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {Channel::dev, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {Channel::canary, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
};

// An administrator's WebView2 policy (Microsoft Edge WebView2 policies: the key
// Software\Policies\Microsoft\Edge\WebView2\<policy>, machine before user, the value named
// after the executable or "*" for every program).
std::optional<std::wstring> policy(const wchar_t* name, const std::wstring& executable) {
    const std::wstring key = std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + name;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const std::wstring& value : {executable, std::wstring(L"*")})
            if (auto text = registry_text(root, key, value.c_str(), 0); text && !text->empty()) return text;
    return std::nullopt;
}

// The running executable's file name, as the policies name a program.
std::wstring executable_name() {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return value;
}

std::optional<std::wstring> user_data_folder_override() {
    if (auto folder = policy(L"UserDataFolder", executable_name()); folder) return folder;
    if (auto folder = environment_variable(L"WEBVIEW2_USER_DATA_FOLDER"); folder && !folder->empty()) return folder;
    return std::nullopt;
}

std::optional<RuntimeChoice> find_webview_engine() {
    RuntimeSetup setup;
    const std::wstring name = executable_name();
    if (auto dir = sys::executable_dir()) setup.executable_dir = *dir;
    setup.folder_policy = policy(L"BrowserExecutableFolder", name);
    setup.folder_variable = environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    setup.search_kind_policy = policy(L"ChannelSearchKind", name);
    setup.search_kind_variable = environment_variable(L"WEBVIEW2_CHANNEL_SEARCH_KIND");
    setup.release_channels_policy = policy(L"ReleaseChannels", name);
    setup.release_channels_variable = environment_variable(L"WEBVIEW2_RELEASE_CHANNELS");
    // A machine-wide install registers in the 32-bit view, a per-user one under the user.
    for (const auto& [channel, client] : channel_clients)
        for (const auto& [root, view, per_user] : {std::tuple{HKEY_LOCAL_MACHINE, REGSAM(KEY_WOW64_32KEY), false},
                                                   std::tuple{HKEY_CURRENT_USER, REGSAM(0), true}}) {
            Registered runtime{channel, per_user};
            const std::wstring id(client);
            runtime.version =
                registry_text(root, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + id, L"pv", view).value_or(L"");
            runtime.folder =
                registry_text(root, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + id, L"EBWebView", view)
                    .value_or(L"");
            if (!runtime.version.empty()) setup.registered.push_back(std::move(runtime));
        }
    for (auto& choice : runtime_candidates(setup))
        if (exists(engine_dll(choice.folder))) return choice;
    return std::nullopt;
}

}  // namespace shell::win32
