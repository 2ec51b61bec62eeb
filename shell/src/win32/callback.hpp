#pragma once
// COM completion and event handlers around functions, for the WebView2 calls.
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "text.hpp"
#include "webview2_abi.hpp"

namespace shell::win32 {

// A completion or event handler around a function. The interface record comes first, so a
// pointer to the callback is a pointer to the interface.
template <class Interface, class... Args>
struct Callback {
    Interface face;
    std::atomic<ULONG> references{1};
    const GUID* iid;
    std::function<HRESULT(Args...)> body;

    static HRESULT STDMETHODCALLTYPE query(Interface* self, REFIID wanted, void** out) {
        auto* callback = reinterpret_cast<Callback*>(self);
        if (!IsEqualGUID(wanted, webview2::iid_unknown) && !IsEqualGUID(wanted, *callback->iid)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        add(self);
        *out = self;
        return S_OK;
    }
    static ULONG STDMETHODCALLTYPE add(Interface* self) { return ++reinterpret_cast<Callback*>(self)->references; }
    static ULONG STDMETHODCALLTYPE release(Interface* self) {
        auto* callback = reinterpret_cast<Callback*>(self);
        const ULONG left = --callback->references;
        if (left == 0) delete callback;
        return left;
    }
    static HRESULT STDMETHODCALLTYPE invoke(Interface* self, Args... args) {
        return reinterpret_cast<Callback*>(self)->body(args...);
    }
    static constexpr webview2::HandlerVtbl<Interface, Args...> table{{query, add, release}, invoke};
};

template <class Interface, class... Args, class Body>
webview2::Ref<Interface> make_callback(const GUID& iid, Body body) {
    auto* callback =
        new Callback<Interface, Args...>{{&Callback<Interface, Args...>::table}, {1}, &iid, std::move(body)};
    return webview2::Ref<Interface>(&callback->face);
}

}  // namespace shell::win32
