#include "runtime.hpp"

#include <windows.h>

#include <string>

#include "system/handle.hpp"

namespace shell::win32 {
namespace {

// The Evergreen runtime's client id with Edge's updater.
constexpr std::wstring_view runtime_client = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& subkey, const wchar_t* name, REGSAM view) {
    sys::Unique<HKEY, ::RegCloseKey> key;
    if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, key.out()) != ERROR_SUCCESS) return std::nullopt;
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

std::optional<sys::Path> engine_in(const sys::Path& folder) {
    auto dll = folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    const DWORD attributes = ::GetFileAttributesW(dll.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return dll;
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

std::optional<sys::Path> find_webview_engine() {
    // The variable the runtime itself honours replaces the lookup; the program never sets it.
    if (auto folder = environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); folder && !folder->empty())
        return engine_in(sys::Path(*folder));

    const std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + runtime_client.data();
    const std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + runtime_client.data();
    // A machine-wide install registers in the 32-bit view, a per-user one under the user.
    const std::pair<HKEY, REGSAM> roots[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
    for (const auto& [root, view] : roots) {
        const auto version = registry_text(root, clients, L"pv", view);
        if (!version || version->empty() || *version == L"0.0.0.0") continue;
        const auto folder = registry_text(root, state, L"EBWebView", view);
        if (!folder || folder->empty()) continue;
        if (auto dll = engine_in(sys::Path(*folder))) return dll;
    }
    return std::nullopt;
}

}  // namespace shell::win32
