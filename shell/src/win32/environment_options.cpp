// The options the environment is created with: our own ICoreWebView2EnvironmentOptions object,
// which the engine reads while it starts its browser process.
#include <atomic>
#include <cstring>
#include <string>

#include "webview.hpp"

namespace shell::win32 {
namespace {

using namespace webview2;

// A TV starts its channel with sound, without a click first: Chromium's own autoplay policy
// (the one WebView2 applies) refuses unmuted playback before the user has touched the page. The
// switch is Chromium's --autoplay-policy; WebView2's answer for a host that needs autoplay with
// sound is to pass it as an additional browser argument (WebView2Feedback issues 1598 and 2248).
constexpr std::wstring_view browser_arguments = L"--autoplay-policy=no-user-gesture-required";
// The oldest runtime the shell works with; it feature-detects everything newer.
constexpr std::wstring_view compatible_version = L"86.0.616.0";

struct OptionsObject {
    EnvironmentOptions face;  // first: a pointer to the object is a pointer to the interface
    std::atomic<ULONG> references{1};
    std::wstring arguments{browser_arguments};
    std::wstring language;  // empty: the system's language
    std::wstring version{compatible_version};
    BOOL single_sign_on = FALSE;
};

OptionsObject& self(EnvironmentOptions* face) { return *reinterpret_cast<OptionsObject*>(face); }

// A getter's copy, in memory the caller frees with CoTaskMemFree (the rule for [out] strings).
HRESULT hand_out(const std::wstring& value, LPWSTR* out) {
    if (!out) return E_POINTER;
    const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, value.c_str(), bytes);
    return S_OK;
}
HRESULT take(std::wstring& value, LPCWSTR given) {
    value = given ? given : L"";
    return S_OK;
}

constexpr EnvironmentOptionsVtbl options_table{
    {
        [](EnvironmentOptions* face, REFIID wanted, void** out) -> HRESULT {
            if (!out) return E_POINTER;
            // Only this first version: the engine asks for the later ones and goes without.
            if (!IsEqualGUID(wanted, iid_unknown) && !IsEqualGUID(wanted, iid_environment_options)) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            ++self(face).references;
            *out = face;
            return S_OK;
        },
        [](EnvironmentOptions* face) -> ULONG { return ++self(face).references; },
        [](EnvironmentOptions* face) -> ULONG {
            const ULONG left = --self(face).references;
            if (left == 0) delete &self(face);
            return left;
        },
    },
    [](EnvironmentOptions* face, LPWSTR* out) { return hand_out(self(face).arguments, out); },
    [](EnvironmentOptions* face, LPCWSTR value) { return take(self(face).arguments, value); },
    [](EnvironmentOptions* face, LPWSTR* out) { return hand_out(self(face).language, out); },
    [](EnvironmentOptions* face, LPCWSTR value) { return take(self(face).language, value); },
    [](EnvironmentOptions* face, LPWSTR* out) { return hand_out(self(face).version, out); },
    [](EnvironmentOptions* face, LPCWSTR value) { return take(self(face).version, value); },
    [](EnvironmentOptions* face, BOOL* out) -> HRESULT {
        if (!out) return E_POINTER;
        *out = self(face).single_sign_on;
        return S_OK;
    },
    [](EnvironmentOptions* face, BOOL value) -> HRESULT {
        self(face).single_sign_on = value;
        return S_OK;
    },
};

}  // namespace

Ref<EnvironmentOptions> make_environment_options() {
    auto* object = new OptionsObject{{&options_table}};
    return Ref<EnvironmentOptions>(&object->face);
}

}  // namespace shell::win32
