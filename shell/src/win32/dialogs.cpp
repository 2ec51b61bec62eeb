// What a page can put in front of the user, kept from holding the window: its leave-page guard
// (never asked), its alert, confirm and prompt (shown as the application's own window, closed
// with the document and with the main window) and logins (refused without a dialog).
// The dialog is a dialog box of a class of its own (DefDlgProc), its keys handled in the message
// loop by IsDialogMessage. A new document starts afresh: ContentLoading comes for every document
// the view commits, never for a same-document navigation (documented on
// ICoreWebView2::add_ContentLoading), so the program's own navigations are not the only ones.
// ScriptDialogOpening is raised only with AreDefaultScriptDialogsEnabled FALSE (settings.cpp);
// the page's script waits until the deferral taken here completes. BasicAuthenticationRequested
// is on ICoreWebView2_10 (runtime 95): skipped on an older runtime, which then keeps its own
// login dialog.
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "callback.hpp"
#include "handles.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace shell::win32 {

using namespace webview2;

struct PageDialogs {
    const DialogTexts* texts = nullptr;
    HWND owner = nullptr;
    dialogs::Run run;
    Ref<ScriptDialogOpeningEventArgs> args;  // the page's dialog waiting for its answer
    Ref<Deferral> deferral;
    dialogs::Kind kind = dialogs::Kind::alert;
    HWND window = nullptr;  // ours, showing it; owned by the main window, so it goes with it
    HWND edit = nullptr, stop = nullptr;

    ~PageDialogs() { finish(false); }

    // The page gets its answer, once, and our window goes.
    void finish(bool accept) {
        if (!args) return;
        auto answered = std::move(args);
        auto waiting = std::move(deferral);
        const bool stopped = stop && ::SendMessageW(stop, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (accept) {
            if (kind == dialogs::Kind::prompt && edit) {
                std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
                text.resize(
                    static_cast<std::size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
                answered->vtbl->put_ResultText(answered.get(), text.c_str());
            }
            // Not accepting is Cancel: confirm answers false, prompt null.
            answered->vtbl->Accept(answered.get());
        }
        dialogs::closed(run, dialogs::Clock::now(), stopped);
        if (waiting) waiting->vtbl->Complete(waiting.get());
        edit = stop = nullptr;
        if (HWND shown = std::exchange(window, nullptr)) ::DestroyWindow(shown);
    }
};

namespace {

constexpr wchar_t dialog_class[] = L"RovarovPageDialog";
constexpr int stop_id = 100;

LRESULT CALLBACK dialog_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE)
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    auto* page = reinterpret_cast<PageDialogs*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!page) return ::DefDlgProcW(window, message, w, l);
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
                page->finish(LOWORD(w) == IDOK);
                return 0;
            }
            break;
        case WM_CLOSE: page->finish(false); return 0;
        case WM_DESTROY:
            // Gone with the main window: the page is answered Cancel.
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (page->window == window) {
                page->window = nullptr;
                page->finish(false);
            }
            return 0;
        default: break;
    }
    return ::DefDlgProcW(window, message, w, l);
}

HWND child(HWND parent, const wchar_t* kind, const std::wstring& text, DWORD style, int x, int y, int width, int height,
           int id) {
    HWND made =
        ::CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return made;
}

void show(PageDialogs& page, const dialogs::Layout& layout) {
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = dialog_procedure;
        type.cbWndExtra = DLGWINDOWEXTRA;  // what DefDlgProc keeps for a dialog box of a private class
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.lpszClassName = dialog_class;
        return ::RegisterClassExW(&type) != 0;
    }();
    if (!registered) {
        page.finish(false);
        return;
    }
    const int width = 420, margin = 12, line = 24;
    const int message_height = 64;
    int height = margin + message_height + margin;
    const int entry_top = height;
    if (layout.entry) height += line + margin;
    const int stop_top = height;
    if (layout.stop_offer) height += line + margin;
    const int buttons_top = height;
    height += line + margin;

    RECT frame{0, 0, width, height};
    ::AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    RECT owner{};
    ::GetWindowRect(page.owner, &owner);
    const int outer_width = frame.right - frame.left, outer_height = frame.bottom - frame.top;
    HWND window =
        ::CreateWindowExW(WS_EX_DLGMODALFRAME, dialog_class, widen(layout.title).c_str(),
                          WS_POPUP | WS_CAPTION | WS_SYSMENU, owner.left + (owner.right - owner.left - outer_width) / 2,
                          owner.top + (owner.bottom - owner.top - outer_height) / 2, outer_width, outer_height,
                          page.owner, nullptr, ::GetModuleHandleW(nullptr), &page);
    if (!window) {
        page.finish(false);
        return;
    }
    page.window = window;
    child(window, L"STATIC", widen(layout.message), SS_LEFT | SS_NOPREFIX, margin, margin, width - 2 * margin,
          message_height, 0);
    if (layout.entry)
        page.edit = child(window, L"EDIT", widen(*layout.entry), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, margin,
                          entry_top, width - 2 * margin, line, 0);
    if (layout.stop_offer)
        page.stop = child(window, L"BUTTON", widen(*layout.stop_offer), BS_AUTOCHECKBOX | WS_TABSTOP, margin, stop_top,
                          width - 2 * margin, line, stop_id);
    const int button_width = 96;
    int x = width - margin - button_width * static_cast<int>(layout.buttons.size()) -
            margin * static_cast<int>(layout.buttons.size() - 1);
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const bool ok = i + 1 == layout.buttons.size();
        child(window, L"BUTTON", widen(layout.buttons[i]), WS_TABSTOP | (ok ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x,
              buttons_top, button_width, line, ok ? IDOK : IDCANCEL);
        x += button_width + margin;
    }
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetFocus(page.edit ? page.edit : ::GetDlgItem(window, IDOK));
}

dialogs::Kind kind_of(int kind) {
    switch (kind) {
        case script_dialog_confirm: return dialogs::Kind::confirm;
        case script_dialog_prompt: return dialogs::Kind::prompt;
        case script_dialog_beforeunload: return dialogs::Kind::leave_page;
        default: return dialogs::Kind::alert;
    }
}

std::string text_of(ScriptDialogOpeningEventArgs* args,
                    HRESULT(STDMETHODCALLTYPE* get)(ScriptDialogOpeningEventArgs*, LPWSTR*)) {
    TaskTextPtr text;
    if (FAILED(get(args, text.out())) || !text) return {};
    return narrow(text.get());
}

}  // namespace

bool dialog_message(MSG& message) {
    // "You can use it with any window that contains controls, enabling the windows to provide the
    // same keyboard selection as is used in a dialog box" (IsDialogMessage): Enter is OK, Esc is
    // Cancel, Tab goes to the next control.
    HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    wchar_t name[std::size(dialog_class) + 1] = {};
    if (!root || !::GetClassNameW(root, name, static_cast<int>(std::size(name))) ||
        std::wstring_view(name) != dialog_class)
        return false;
    return ::IsDialogMessageW(root, &message) != FALSE;
}

Result<void> WebViewHost::add_dialog_policy() {
    dialogs_ = std::make_shared<PageDialogs>();
    dialogs_->texts = events_.dialog_texts;
    dialogs_->owner = parent_;
    WebView* view = view_.get();
    PageDialogs* page = dialogs_.get();
    auto on_dialog = make_callback<ScriptDialogOpeningEventHandler, WebView*, ScriptDialogOpeningEventArgs*>(
        iid_script_dialog_opening_event_handler, [page](WebView*, ScriptDialogOpeningEventArgs* args) {
            int raw = script_dialog_alert;
            args->vtbl->get_Kind(args, &raw);
            const auto kind = kind_of(raw);
            const auto decision = dialogs::open(page->run, kind, dialogs::Clock::now());
            // Answered at once: a leave-page guard lets the page go, anything else is Cancel.
            if (!decision.show || !page->texts) {
                if (decision.accept) args->vtbl->Accept(args);
                if (decision.show) dialogs::closed(page->run, dialogs::Clock::now(), false);
                return S_OK;
            }
            Ref<Deferral> deferral;
            if (FAILED(args->vtbl->GetDeferral(args, deferral.out())) || !deferral) {
                dialogs::closed(page->run, dialogs::Clock::now(), false);
                return S_OK;
            }
            page->args = Ref<ScriptDialogOpeningEventArgs>::share(args);
            page->deferral = std::move(deferral);
            page->kind = kind;
            show(*page, dialogs::layout(*page->texts, kind, text_of(args, args->vtbl->get_Message),
                                        text_of(args, args->vtbl->get_DefaultText), decision.offer_stop));
            return S_OK;
        });
    EventRegistrationToken token{};
    if (const HRESULT hr = view->vtbl->add_ScriptDialogOpening(view, on_dialog.get(), &token); FAILED(hr))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, token] { view->vtbl->remove_ScriptDialogOpening(view, token); });

    // Whoever replaced the document, its dialog goes and the next document's are shown again.
    auto on_content = make_callback<ContentLoadingEventHandler, WebView*, ContentLoadingEventArgs*>(
        iid_content_loading_event_handler, [this](WebView*, ContentLoadingEventArgs*) {
            new_document();
            return S_OK;
        });
    EventRegistrationToken content{};
    if (const HRESULT hr = view->vtbl->add_ContentLoading(view, on_content.get(), &content); FAILED(hr))
        return std::unexpected(Error{"WebView2 events: " + hresult_text(hr)});
    registrations_.push_back([view, content] { view->vtbl->remove_ContentLoading(view, content); });

    // Its methods go through the pointer QueryInterface gave, held for as long as the handler is.
    auto view10 = std::make_shared<Ref<WebView10>>();
    if (SUCCEEDED(view->vtbl->unknown.QueryInterface(view, iid_webview10, reinterpret_cast<void**>(view10->out()))) &&
        *view10) {
        auto on_login =
            make_callback<BasicAuthenticationRequestedEventHandler, WebView*, BasicAuthenticationRequestedEventArgs*>(
                iid_basic_authentication_requested_event_handler,
                [](WebView*, BasicAuthenticationRequestedEventArgs* args) {
                    // No dialog, no credentials: the request goes on to the server's 401 as it is.
                    args->vtbl->put_Cancel(args, TRUE);
                    return S_OK;
                });
        EventRegistrationToken login{};
        WebView10* face = view10->get();
        if (SUCCEEDED(face->vtbl->add_BasicAuthenticationRequested(face, on_login.get(), &login)))
            registrations_.push_back(
                [view10, login] { (*view10)->vtbl->remove_BasicAuthenticationRequested(view10->get(), login); });
    }
    return {};
}

bool WebViewHost::dialog_open() const { return dialogs_ && dialogs_->args; }

void WebViewHost::close_dialogs() {
    if (dialogs_) dialogs_->finish(false);
}

void WebViewHost::new_document() {
    close_dialogs();
    if (dialogs_) dialogs::new_document(dialogs_->run);
}

}  // namespace shell::win32
