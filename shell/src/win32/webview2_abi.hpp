#pragma once
// Our own declarations of the few WebView2 interfaces the shell uses. They mirror the layouts
// of Microsoft's published WebView2.h (SDK 1.0.3650.58): the same vtable slots in the same
// order with the same signatures, written in the header's C form (a struct holding a pointer
// to a table of function pointers). Slots we never call are kept as placeholders so that every
// later slot sits at its published index. The test engine implements the same declarations.
#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace webview2 {

using Slot = void*;  // a method we never call; only its place in the table matters

// Mirrors EventRegistrationToken from EventToken.h, which MinGW may lack.
struct EventRegistrationToken {
    std::int64_t value;
};

inline constexpr int web_resource_context_all = 0;   // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int web_resource_context_document = 1;  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
inline constexpr int move_focus_programmatic = 0;    // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
// COREWEBVIEW2_WEB_ERROR_STATUS: CONNECTION_ABORTED, CANNOT_CONNECT, OPERATION_CANCELED
inline constexpr int web_error_status_connection_aborted = 9;
inline constexpr int web_error_status_cannot_connect = 12;
inline constexpr int web_error_status_operation_canceled = 14;
// COREWEBVIEW2_PROCESS_FAILED_KIND: BROWSER_PROCESS_EXITED, RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE
inline constexpr int process_failed_browser_exited = 0;
inline constexpr int process_failed_render_exited = 1;
inline constexpr int process_failed_render_unresponsive = 2;

// Mirrors COREWEBVIEW2_COLOR: four bytes in this order.
struct Color {
    BYTE A, R, G, B;
};

// IUnknown's three slots, typed for the interface that starts with them.
template <class Self>
struct UnknownSlots {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
    ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

// Every completion and event handler: IUnknown, then Invoke.
template <class Self, class... Args>
struct HandlerVtbl {
    UnknownSlots<Self> unknown;
    HRESULT(STDMETHODCALLTYPE* Invoke)(Self*, Args...);
};

struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct WebResourceRequestedEventArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct NavigationCompletedEventArgs;
struct NavigationStartingEventArgs;
struct NewWindowRequestedEventArgs;
struct PermissionRequestedEventArgs;
struct DownloadStartingEventArgs;
struct LaunchingExternalUriSchemeEventArgs;
struct ProcessFailedEventArgs;
struct ScriptDialogOpeningEventArgs;
struct ContentLoadingEventArgs;
struct BasicAuthenticationRequestedEventArgs;
struct Deferral;

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
struct EnvironmentCompletedHandler {
    const HandlerVtbl<EnvironmentCompletedHandler, HRESULT, Environment*>* vtbl;
};
// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
struct ControllerCompletedHandler {
    const HandlerVtbl<ControllerCompletedHandler, HRESULT, Controller*>* vtbl;
};
// ICoreWebView2WebResourceRequestedEventHandler
struct WebResourceRequestedEventHandler {
    const HandlerVtbl<WebResourceRequestedEventHandler, WebView*, WebResourceRequestedEventArgs*>* vtbl;
};
// ICoreWebView2NavigationCompletedEventHandler
struct NavigationCompletedEventHandler {
    const HandlerVtbl<NavigationCompletedEventHandler, WebView*, NavigationCompletedEventArgs*>* vtbl;
};
// ICoreWebView2ProcessFailedEventHandler
struct ProcessFailedEventHandler {
    const HandlerVtbl<ProcessFailedEventHandler, WebView*, ProcessFailedEventArgs*>* vtbl;
};
// ICoreWebView2ContainsFullScreenElementChangedEventHandler (its args are a plain IUnknown)
struct ContainsFullScreenElementChangedEventHandler {
    const HandlerVtbl<ContainsFullScreenElementChangedEventHandler, WebView*, IUnknown*>* vtbl;
};
// ICoreWebView2ExecuteScriptCompletedHandler
struct ExecuteScriptCompletedHandler {
    const HandlerVtbl<ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>* vtbl;
};
// ICoreWebView2NavigationStartingEventHandler
struct NavigationStartingEventHandler {
    const HandlerVtbl<NavigationStartingEventHandler, WebView*, NavigationStartingEventArgs*>* vtbl;
};
// ICoreWebView2NewWindowRequestedEventHandler
struct NewWindowRequestedEventHandler {
    const HandlerVtbl<NewWindowRequestedEventHandler, WebView*, NewWindowRequestedEventArgs*>* vtbl;
};
// ICoreWebView2PermissionRequestedEventHandler
struct PermissionRequestedEventHandler {
    const HandlerVtbl<PermissionRequestedEventHandler, WebView*, PermissionRequestedEventArgs*>* vtbl;
};
// ICoreWebView2DownloadStartingEventHandler
struct DownloadStartingEventHandler {
    const HandlerVtbl<DownloadStartingEventHandler, WebView*, DownloadStartingEventArgs*>* vtbl;
};
// ICoreWebView2ScriptDialogOpeningEventHandler
struct ScriptDialogOpeningEventHandler {
    const HandlerVtbl<ScriptDialogOpeningEventHandler, WebView*, ScriptDialogOpeningEventArgs*>* vtbl;
};
// ICoreWebView2ContentLoadingEventHandler
struct ContentLoadingEventHandler {
    const HandlerVtbl<ContentLoadingEventHandler, WebView*, ContentLoadingEventArgs*>* vtbl;
};
// ICoreWebView2BasicAuthenticationRequestedEventHandler
struct BasicAuthenticationRequestedEventHandler {
    const HandlerVtbl<BasicAuthenticationRequestedEventHandler, WebView*, BasicAuthenticationRequestedEventArgs*>* vtbl;
};
// ICoreWebView2LaunchingExternalUriSchemeEventHandler
struct LaunchingExternalUriSchemeEventHandler {
    const HandlerVtbl<LaunchingExternalUriSchemeEventHandler, WebView*, LaunchingExternalUriSchemeEventArgs*>* vtbl;
};

// ICoreWebView2Environment
struct EnvironmentVtbl {
    UnknownSlots<Environment> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Environment*, HWND, ControllerCompletedHandler*);  // 3
    HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)(Environment*, IStream*, int, LPCWSTR, LPCWSTR,
                                                          WebResourceResponse**);  // 4
    Slot get_BrowserVersionString;            // 5
    Slot add_NewBrowserVersionAvailable;      // 6
    Slot remove_NewBrowserVersionAvailable;   // 7
};
struct Environment {
    const EnvironmentVtbl* vtbl;
};

// ICoreWebView2EnvironmentOptions: the object a host hands to environment creation, its
// implementation the host's own (the SDK ships one only as a header, which we do not use). The
// engine reads it through these slots, in the published order: get/put of
// AdditionalBrowserArguments, Language, TargetCompatibleBrowserVersion and
// AllowSingleSignOnUsingOSPrimaryAccount. A getter hands out a copy the caller frees with
// CoTaskMemFree.
struct EnvironmentOptions;
struct EnvironmentOptionsVtbl {
    UnknownSlots<EnvironmentOptions> unknown;                                                           // 0-2
    HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(EnvironmentOptions*, LPWSTR*);           // 3
    HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(EnvironmentOptions*, LPCWSTR);           // 4
    HRESULT(STDMETHODCALLTYPE* get_Language)(EnvironmentOptions*, LPWSTR*);                             // 5
    HRESULT(STDMETHODCALLTYPE* put_Language)(EnvironmentOptions*, LPCWSTR);                             // 6
    HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPWSTR*);       // 7
    HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPCWSTR);       // 8
    HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL*);  // 9
    HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL);   // 10
};
struct EnvironmentOptions {
    const EnvironmentOptionsVtbl* vtbl;
};

// ICoreWebView2ControllerOptions (through _2) as far as ICoreWebView2ControllerOptions3, which
// carries the background the controller starts with.
struct ControllerOptions;
struct ControllerOptions3;
struct ControllerOptionsVtbl {
    UnknownSlots<ControllerOptions> unknown;  // 0-2
    Slot get_ProfileName;                     // 3
    Slot put_ProfileName;                     // 4
    Slot get_IsInPrivateModeEnabled;          // 5
    Slot put_IsInPrivateModeEnabled;          // 6
};
struct ControllerOptions {
    const ControllerOptionsVtbl* vtbl;
};
struct ControllerOptions3Vtbl {
    ControllerOptionsVtbl base;                                                          // 0-6
    Slot get_ScriptLocale;                                                               // 7 (_2)
    Slot put_ScriptLocale;                                                               // 8 (_2)
    Slot get_DefaultBackgroundColor;                                                     // 9
    HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(ControllerOptions3*, Color);  // 10
};
struct ControllerOptions3 {
    const ControllerOptions3Vtbl* vtbl;
};

// ICoreWebView2Environment10 (runtime 101): ICoreWebView2Environment2 … _9 (8-19) come between.
struct Environment10;
struct Environment10Vtbl {
    EnvironmentVtbl base;                 // 0-7
    Slot environment_2_to_9[12];          // 8-19
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2ControllerOptions)(Environment10*, ControllerOptions**);  // 20
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2ControllerWithOptions)(Environment10*, HWND, ControllerOptions*,
                                                                        ControllerCompletedHandler*);  // 21
    Slot CreateCoreWebView2CompositionControllerWithOptions;  // 22
};
struct Environment10 {
    const Environment10Vtbl* vtbl;
};

// ICoreWebView2Controller
struct ControllerVtbl {
    UnknownSlots<Controller> unknown;  // 0-2
    Slot get_IsVisible;                                                       // 3
    HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller*, BOOL);             // 4
    Slot get_Bounds;                                                          // 5
    HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller*, RECT);                // 6
    Slot get_ZoomFactor;                                                      // 7
    Slot put_ZoomFactor;                                                      // 8
    Slot add_ZoomFactorChanged;                                               // 9
    Slot remove_ZoomFactorChanged;                                            // 10
    Slot SetBoundsAndZoomFactor;                                              // 11
    HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller*, int);                  // 12
    Slot add_MoveFocusRequested;                                              // 13
    Slot remove_MoveFocusRequested;                                           // 14
    Slot add_GotFocus;                                                        // 15
    Slot remove_GotFocus;                                                     // 16
    Slot add_LostFocus;                                                       // 17
    Slot remove_LostFocus;                                                    // 18
    Slot add_AcceleratorKeyPressed;                                           // 19
    Slot remove_AcceleratorKeyPressed;                                        // 20
    Slot get_ParentWindow;                                                    // 21
    Slot put_ParentWindow;                                                    // 22
    HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller*);  // 23
    HRESULT(STDMETHODCALLTYPE* Close)(Controller*);                           // 24
    HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller*, WebView**);     // 25
};
struct Controller {
    const ControllerVtbl* vtbl;
};

// ICoreWebView2Controller2: the controller's slots, then its own.
struct Controller2;
struct Controller2Vtbl {
    ControllerVtbl base;                                                           // 0-25
    Slot get_DefaultBackgroundColor;                                               // 26
    HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(Controller2*, Color);  // 27
};
struct Controller2 {
    const Controller2Vtbl* vtbl;
};

// ICoreWebView2
struct WebViewVtbl {
    UnknownSlots<WebView> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView*, Settings**);  // 3
    HRESULT(STDMETHODCALLTYPE* get_Source)(WebView*, LPWSTR*);      // 4
    HRESULT(STDMETHODCALLTYPE* Navigate)(WebView*, LPCWSTR);         // 5
    Slot NavigateToString;                                           // 6
    HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(WebView*, NavigationStartingEventHandler*,
                                                       EventRegistrationToken*);  // 7
    HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(WebView*, EventRegistrationToken);  // 8
    HRESULT(STDMETHODCALLTYPE* add_ContentLoading)(WebView*, ContentLoadingEventHandler*,
                                                   EventRegistrationToken*);              // 9
    HRESULT(STDMETHODCALLTYPE* remove_ContentLoading)(WebView*, EventRegistrationToken);  // 10
    Slot add_SourceChanged;                                          // 11
    Slot remove_SourceChanged;                                       // 12
    Slot add_HistoryChanged;                                         // 13
    Slot remove_HistoryChanged;                                      // 14
    HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)(WebView*, NavigationCompletedEventHandler*,
                                                        EventRegistrationToken*);  // 15
    HRESULT(STDMETHODCALLTYPE* remove_NavigationCompleted)(WebView*, EventRegistrationToken);  // 16
    Slot add_FrameNavigationStarting;                                // 17
    Slot remove_FrameNavigationStarting;                             // 18
    Slot add_FrameNavigationCompleted;                               // 19
    Slot remove_FrameNavigationCompleted;                            // 20
    HRESULT(STDMETHODCALLTYPE* add_ScriptDialogOpening)(WebView*, ScriptDialogOpeningEventHandler*,
                                                        EventRegistrationToken*);  // 21
    HRESULT(STDMETHODCALLTYPE* remove_ScriptDialogOpening)(WebView*, EventRegistrationToken);  // 22
    HRESULT(STDMETHODCALLTYPE* add_PermissionRequested)(WebView*, PermissionRequestedEventHandler*,
                                                        EventRegistrationToken*);  // 23
    HRESULT(STDMETHODCALLTYPE* remove_PermissionRequested)(WebView*, EventRegistrationToken);  // 24
    HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)(WebView*, ProcessFailedEventHandler*,
                                                  EventRegistrationToken*);  // 25
    HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)(WebView*, EventRegistrationToken);  // 26
    Slot AddScriptToExecuteOnDocumentCreated;                        // 27
    Slot RemoveScriptToExecuteOnDocumentCreated;                     // 28
    HRESULT(STDMETHODCALLTYPE* ExecuteScript)(WebView*, LPCWSTR, ExecuteScriptCompletedHandler*);  // 29
    Slot CapturePreview;                                             // 30
    HRESULT(STDMETHODCALLTYPE* Reload)(WebView*);                   // 31
    Slot PostWebMessageAsJson;                                       // 32
    Slot PostWebMessageAsString;                                     // 33
    Slot add_WebMessageReceived;                                     // 34
    Slot remove_WebMessageReceived;                                  // 35
    Slot CallDevToolsProtocolMethod;                                 // 36
    Slot get_BrowserProcessId;                                       // 37
    Slot get_CanGoBack;                                              // 38
    Slot get_CanGoForward;                                           // 39
    Slot GoBack;                                                     // 40
    Slot GoForward;                                                  // 41
    Slot GetDevToolsProtocolEventReceiver;                           // 42
    HRESULT(STDMETHODCALLTYPE* Stop)(WebView*);                      // 43
    HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(WebView*, NewWindowRequestedEventHandler*,
                                                       EventRegistrationToken*);  // 44
    HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(WebView*, EventRegistrationToken);  // 45
    Slot add_DocumentTitleChanged;                                   // 46
    Slot remove_DocumentTitleChanged;                                // 47
    Slot get_DocumentTitle;                                          // 48
    Slot AddHostObjectToScript;                                      // 49
    Slot RemoveHostObjectFromScript;                                 // 50
    Slot OpenDevToolsWindow;                                         // 51
    HRESULT(STDMETHODCALLTYPE* add_ContainsFullScreenElementChanged)(WebView*,
                                                                     ContainsFullScreenElementChangedEventHandler*,
                                                                     EventRegistrationToken*);  // 52
    HRESULT(STDMETHODCALLTYPE* remove_ContainsFullScreenElementChanged)(WebView*, EventRegistrationToken);  // 53
    HRESULT(STDMETHODCALLTYPE* get_ContainsFullScreenElement)(WebView*, BOOL*);  // 54
    HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)(WebView*, WebResourceRequestedEventHandler*,
                                                         EventRegistrationToken*);  // 55
    HRESULT(STDMETHODCALLTYPE* remove_WebResourceRequested)(WebView*, EventRegistrationToken);  // 56
    HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(WebView*, LPCWSTR, int);  // 57
    Slot RemoveWebResourceRequestedFilter;                           // 58
    Slot add_WindowCloseRequested;                                   // 59
    Slot remove_WindowCloseRequested;                                // 60
};
struct WebView {
    const WebViewVtbl* vtbl;
};

// ICoreWebView2_4: ICoreWebView2_2 (61-67) and _3 (68-72) come between. Its own methods are
// called through the pointer QueryInterface gave for it, never through the ICoreWebView2 one.
struct WebView4;
struct WebView18;
struct WebView4Vtbl {
    WebViewVtbl base;                     // 0-60
    Slot web_view_2_and_3[12];            // 61-72
    Slot add_FrameCreated;                // 73
    Slot remove_FrameCreated;             // 74
    HRESULT(STDMETHODCALLTYPE* add_DownloadStarting)(WebView4*, DownloadStartingEventHandler*,
                                                     EventRegistrationToken*);  // 75
    HRESULT(STDMETHODCALLTYPE* remove_DownloadStarting)(WebView4*, EventRegistrationToken);  // 76
};
// ICoreWebView2_10 (runtime 95): ICoreWebView2_5 … _9 (77-96) come between.
struct WebView10;
struct WebView10Vtbl {
    WebView4Vtbl base;                    // 0-76
    Slot web_view_5_to_9[20];             // 77-96
    HRESULT(STDMETHODCALLTYPE* add_BasicAuthenticationRequested)(WebView10*, BasicAuthenticationRequestedEventHandler*,
                                                                 EventRegistrationToken*);  // 97
    HRESULT(STDMETHODCALLTYPE* remove_BasicAuthenticationRequested)(WebView10*, EventRegistrationToken);  // 98
};
struct WebView10 {
    const WebView10Vtbl* vtbl;
};
// ICoreWebView2_18: ICoreWebView2_11 … _17 (99-116) come between.
struct WebView18Vtbl {
    WebView10Vtbl base;                   // 0-98
    Slot web_view_11_to_17[18];           // 99-116
    HRESULT(STDMETHODCALLTYPE* add_LaunchingExternalUriScheme)(WebView18*, LaunchingExternalUriSchemeEventHandler*,
                                                               EventRegistrationToken*);  // 117
    HRESULT(STDMETHODCALLTYPE* remove_LaunchingExternalUriScheme)(WebView18*, EventRegistrationToken);  // 118
};
// Reached through QueryInterface with the newer IIDs; COM promises no more than that, so these
// need not be the WebView pointer.
struct WebView4 {
    const WebView4Vtbl* vtbl;
};
struct WebView18 {
    const WebView18Vtbl* vtbl;
};

// ICoreWebView2Settings
struct SettingsVtbl {
    UnknownSlots<Settings> unknown;  // 0-2
    Slot get_IsScriptEnabled;                                                  // 3
    HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(Settings*, BOOL);          // 4
    Slot get_IsWebMessageEnabled;                                              // 5
    HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(Settings*, BOOL);      // 6
    Slot get_AreDefaultScriptDialogsEnabled;                                   // 7
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultScriptDialogsEnabled)(Settings*, BOOL);  // 8
    Slot get_IsStatusBarEnabled;                                               // 9
    HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(Settings*, BOOL);       // 10
    Slot get_AreDevToolsEnabled;                                               // 11
    HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings*, BOOL);       // 12
    Slot get_AreDefaultContextMenusEnabled;                                    // 13
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings*, BOOL);  // 14
    Slot get_AreHostObjectsAllowed;                                            // 15
    HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(Settings*, BOOL);    // 16
    Slot get_IsZoomControlEnabled;                                             // 17
    HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(Settings*, BOOL);     // 18
    Slot get_IsBuiltInErrorPageEnabled;                                        // 19
    HRESULT(STDMETHODCALLTYPE* put_IsBuiltInErrorPageEnabled)(Settings*, BOOL);  // 20
};
struct Settings {
    const SettingsVtbl* vtbl;
};

// ICoreWebView2Settings3 (through ICoreWebView2Settings2)
struct Settings3Vtbl {
    SettingsVtbl base;                    // 0-20
    Slot get_UserAgent;                   // 21
    Slot put_UserAgent;                   // 22
    Slot get_AreBrowserAcceleratorKeysEnabled;                                        // 23
    HRESULT(STDMETHODCALLTYPE* put_AreBrowserAcceleratorKeysEnabled)(struct Settings3*, BOOL);  // 24
};
struct Settings3 {
    const Settings3Vtbl* vtbl;
};

// ICoreWebView2Settings4 (runtime 92): the engine's password and form autofill.
struct Settings4;
struct Settings4Vtbl {
    Settings3Vtbl base;                                                         // 0-24
    Slot get_IsPasswordAutosaveEnabled;                                         // 25
    HRESULT(STDMETHODCALLTYPE* put_IsPasswordAutosaveEnabled)(Settings4*, BOOL);  // 26
    Slot get_IsGeneralAutofillEnabled;                                          // 27
    HRESULT(STDMETHODCALLTYPE* put_IsGeneralAutofillEnabled)(Settings4*, BOOL);   // 28
};
struct Settings4 {
    const Settings4Vtbl* vtbl;
};
// ICoreWebView2Settings5: pinch zoom.
struct Settings5;
struct Settings5Vtbl {
    Settings4Vtbl base;                                                   // 0-28
    Slot get_IsPinchZoomEnabled;                                          // 29
    HRESULT(STDMETHODCALLTYPE* put_IsPinchZoomEnabled)(Settings5*, BOOL);  // 30
};
struct Settings5 {
    const Settings5Vtbl* vtbl;
};
// ICoreWebView2Settings6: swipe navigation (back and forward by a swipe).
struct Settings6;
struct Settings6Vtbl {
    Settings5Vtbl base;                                                          // 0-30
    Slot get_IsSwipeNavigationEnabled;                                           // 31
    HRESULT(STDMETHODCALLTYPE* put_IsSwipeNavigationEnabled)(Settings6*, BOOL);  // 32
};
struct Settings6 {
    const Settings6Vtbl* vtbl;
};

// ICoreWebView2NavigationStartingEventArgs
struct NavigationStartingEventArgsVtbl {
    UnknownSlots<NavigationStartingEventArgs> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationStartingEventArgs*, LPWSTR*);           // 3
    HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NavigationStartingEventArgs*, BOOL*);  // 4
    HRESULT(STDMETHODCALLTYPE* get_IsRedirected)(NavigationStartingEventArgs*, BOOL*);     // 5
    Slot get_RequestHeaders;                                                               // 6
    Slot get_Cancel;                                                                       // 7
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationStartingEventArgs*, BOOL);            // 8
    HRESULT(STDMETHODCALLTYPE* get_NavigationId)(NavigationStartingEventArgs*, UINT64*);   // 9
};
struct NavigationStartingEventArgs {
    const NavigationStartingEventArgsVtbl* vtbl;
};

// ICoreWebView2NewWindowRequestedEventArgs
struct NewWindowRequestedEventArgsVtbl {
    UnknownSlots<NewWindowRequestedEventArgs> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowRequestedEventArgs*, LPWSTR*);            // 3
    Slot put_NewWindow;                                                                    // 4
    Slot get_NewWindow;                                                                    // 5
    HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowRequestedEventArgs*, BOOL);           // 6
    Slot get_Handled;                                                                      // 7
    HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NewWindowRequestedEventArgs*, BOOL*);  // 8
    Slot GetDeferral;                                                                      // 9
    Slot get_WindowFeatures;                                                               // 10
};
struct NewWindowRequestedEventArgs {
    const NewWindowRequestedEventArgsVtbl* vtbl;
};

// ICoreWebView2PermissionRequestedEventArgs; COREWEBVIEW2_PERMISSION_STATE_DENY is 2.
inline constexpr int permission_state_deny = 2;
struct PermissionRequestedEventArgsVtbl {
    UnknownSlots<PermissionRequestedEventArgs> unknown;  // 0-2
    Slot get_Uri;                                                                      // 3
    HRESULT(STDMETHODCALLTYPE* get_PermissionKind)(PermissionRequestedEventArgs*, int*);  // 4
    Slot get_IsUserInitiated;                                                          // 5
    Slot get_State;                                                                    // 6
    HRESULT(STDMETHODCALLTYPE* put_State)(PermissionRequestedEventArgs*, int);          // 7
    Slot GetDeferral;                                                                  // 8
};
struct PermissionRequestedEventArgs {
    const PermissionRequestedEventArgsVtbl* vtbl;
};

// ICoreWebView2DownloadStartingEventArgs
struct DownloadStartingEventArgsVtbl {
    UnknownSlots<DownloadStartingEventArgs> unknown;  // 0-2
    Slot get_DownloadOperation;                                                 // 3
    Slot get_Cancel;                                                            // 4
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(DownloadStartingEventArgs*, BOOL);   // 5
    Slot get_ResultFilePath;                                                    // 6
    Slot put_ResultFilePath;                                                    // 7
    Slot get_Handled;                                                           // 8
    HRESULT(STDMETHODCALLTYPE* put_Handled)(DownloadStartingEventArgs*, BOOL);  // 9
    Slot GetDeferral;                                                           // 10
};
struct DownloadStartingEventArgs {
    const DownloadStartingEventArgsVtbl* vtbl;
};

// ICoreWebView2LaunchingExternalUriSchemeEventArgs
struct LaunchingExternalUriSchemeEventArgsVtbl {
    UnknownSlots<LaunchingExternalUriSchemeEventArgs> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Uri)(LaunchingExternalUriSchemeEventArgs*, LPWSTR*);   // 3
    Slot get_InitiatingOrigin;                                                            // 4
    Slot get_IsUserInitiated;                                                             // 5
    Slot get_Cancel;                                                                      // 6
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(LaunchingExternalUriSchemeEventArgs*, BOOL);   // 7
    Slot GetDeferral;                                                                     // 8
};
struct LaunchingExternalUriSchemeEventArgs {
    const LaunchingExternalUriSchemeEventArgsVtbl* vtbl;
};

// COREWEBVIEW2_SCRIPT_DIALOG_KIND
inline constexpr int script_dialog_alert = 0;
inline constexpr int script_dialog_confirm = 1;
inline constexpr int script_dialog_prompt = 2;
inline constexpr int script_dialog_beforeunload = 3;

// ICoreWebView2Deferral
struct DeferralVtbl {
    UnknownSlots<Deferral> unknown;                   // 0-2
    HRESULT(STDMETHODCALLTYPE* Complete)(Deferral*);  // 3
};
struct Deferral {
    const DeferralVtbl* vtbl;
};

// ICoreWebView2ContentLoadingEventArgs
struct ContentLoadingEventArgsVtbl {
    UnknownSlots<ContentLoadingEventArgs> unknown;                                    // 0-2
    HRESULT(STDMETHODCALLTYPE* get_IsErrorPage)(ContentLoadingEventArgs*, BOOL*);     // 3
    HRESULT(STDMETHODCALLTYPE* get_NavigationId)(ContentLoadingEventArgs*, UINT64*);  // 4
};
struct ContentLoadingEventArgs {
    const ContentLoadingEventArgsVtbl* vtbl;
};

// ICoreWebView2ScriptDialogOpeningEventArgs
struct ScriptDialogOpeningEventArgsVtbl {
    UnknownSlots<ScriptDialogOpeningEventArgs> unknown;                                      // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ScriptDialogOpeningEventArgs*, LPWSTR*);             // 3
    HRESULT(STDMETHODCALLTYPE* get_Kind)(ScriptDialogOpeningEventArgs*, int*);               // 4
    HRESULT(STDMETHODCALLTYPE* get_Message)(ScriptDialogOpeningEventArgs*, LPWSTR*);         // 5
    HRESULT(STDMETHODCALLTYPE* Accept)(ScriptDialogOpeningEventArgs*);                       // 6
    HRESULT(STDMETHODCALLTYPE* get_DefaultText)(ScriptDialogOpeningEventArgs*, LPWSTR*);     // 7
    HRESULT(STDMETHODCALLTYPE* get_ResultText)(ScriptDialogOpeningEventArgs*, LPWSTR*);      // 8
    HRESULT(STDMETHODCALLTYPE* put_ResultText)(ScriptDialogOpeningEventArgs*, LPCWSTR);      // 9
    HRESULT(STDMETHODCALLTYPE* GetDeferral)(ScriptDialogOpeningEventArgs*, Deferral**);      // 10
};
struct ScriptDialogOpeningEventArgs {
    const ScriptDialogOpeningEventArgsVtbl* vtbl;
};

// ICoreWebView2BasicAuthenticationRequestedEventArgs
struct BasicAuthenticationRequestedEventArgsVtbl {
    UnknownSlots<BasicAuthenticationRequestedEventArgs> unknown;                                // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Uri)(BasicAuthenticationRequestedEventArgs*, LPWSTR*);       // 3
    Slot get_Challenge;                                                                         // 4
    Slot get_Response;                                                                          // 5
    Slot get_Cancel;                                                                            // 6
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(BasicAuthenticationRequestedEventArgs*, BOOL);       // 7
    Slot GetDeferral;                                                                           // 8
};
struct BasicAuthenticationRequestedEventArgs {
    const BasicAuthenticationRequestedEventArgsVtbl* vtbl;
};

// ICoreWebView2WebResourceRequestedEventArgs
struct WebResourceRequestedEventArgsVtbl {
    UnknownSlots<WebResourceRequestedEventArgs> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Request)(WebResourceRequestedEventArgs*, WebResourceRequest**);    // 3
    Slot get_Response;                                                                                  // 4
    HRESULT(STDMETHODCALLTYPE* put_Response)(WebResourceRequestedEventArgs*, WebResourceResponse*);   // 5
    Slot GetDeferral;                                                                                   // 6
    HRESULT(STDMETHODCALLTYPE* get_ResourceContext)(WebResourceRequestedEventArgs*, int*);              // 7
};
struct WebResourceRequestedEventArgs {
    const WebResourceRequestedEventArgsVtbl* vtbl;
};

// ICoreWebView2WebResourceRequest
struct WebResourceRequestVtbl {
    UnknownSlots<WebResourceRequest> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Uri)(WebResourceRequest*, LPWSTR*);  // 3, freed with CoTaskMemFree
    Slot put_Uri;                                                       // 4
    HRESULT(STDMETHODCALLTYPE* get_Method)(WebResourceRequest*, LPWSTR*);  // 5, freed with CoTaskMemFree
    Slot put_Method;                                                    // 6
    Slot get_Content;                                                   // 7
    Slot put_Content;                                                   // 8
    Slot get_Headers;                                                   // 9
};
struct WebResourceRequest {
    const WebResourceRequestVtbl* vtbl;
};

// ICoreWebView2WebResourceResponse: only passed along, never called into.
struct WebResourceResponseVtbl {
    UnknownSlots<WebResourceResponse> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_Content)(WebResourceResponse*, IStream**);  // 3
    Slot put_Content;                                                          // 4
    Slot get_Headers;                                                          // 5
    HRESULT(STDMETHODCALLTYPE* get_StatusCode)(WebResourceResponse*, int*);    // 6
    Slot put_StatusCode;                                                       // 7
    Slot get_ReasonPhrase;                                                     // 8
    Slot put_ReasonPhrase;                                                     // 9
};
struct WebResourceResponse {
    const WebResourceResponseVtbl* vtbl;
};

// ICoreWebView2NavigationCompletedEventArgs
struct NavigationCompletedEventArgsVtbl {
    UnknownSlots<NavigationCompletedEventArgs> unknown;  // 0-2
    HRESULT(STDMETHODCALLTYPE* get_IsSuccess)(NavigationCompletedEventArgs*, BOOL*);  // 3
    HRESULT(STDMETHODCALLTYPE* get_WebErrorStatus)(NavigationCompletedEventArgs*, int*);  // 4
    HRESULT(STDMETHODCALLTYPE* get_NavigationId)(NavigationCompletedEventArgs*, UINT64*);  // 5
};
struct NavigationCompletedEventArgs {
    const NavigationCompletedEventArgsVtbl* vtbl;
};
// ICoreWebView2NavigationCompletedEventArgs2 (SDK 1.0.1245.22): the first interface's slots, then
// the main document's HTTP status (0 without an HTTP response).
struct NavigationCompletedEventArgs2;
struct NavigationCompletedEventArgs2Vtbl {
    NavigationCompletedEventArgsVtbl base;                                                // 0-5
    HRESULT(STDMETHODCALLTYPE* get_HttpStatusCode)(NavigationCompletedEventArgs2*, int*);  // 6
};
struct NavigationCompletedEventArgs2 {
    const NavigationCompletedEventArgs2Vtbl* vtbl;
};

// Each slot the shell or the test engine calls, at its published index.
// ICoreWebView2ProcessFailedEventArgs
struct ProcessFailedEventArgsVtbl {
    UnknownSlots<ProcessFailedEventArgs> unknown;                                      // 0-2
    HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)(ProcessFailedEventArgs*, int*);  // 3
};
struct ProcessFailedEventArgs {
    const ProcessFailedEventArgsVtbl* vtbl;
};

#define WEBVIEW2_SLOT(table, name, index) \
    static_assert(offsetof(table, name) == (index) * sizeof(void*), #table "::" #name)
WEBVIEW2_SLOT(EnvironmentVtbl, CreateCoreWebView2Controller, 3);
WEBVIEW2_SLOT(EnvironmentVtbl, CreateWebResourceResponse, 4);
WEBVIEW2_SLOT(EnvironmentVtbl, remove_NewBrowserVersionAvailable, 7);
WEBVIEW2_SLOT(ControllerVtbl, put_IsVisible, 4);
WEBVIEW2_SLOT(ControllerVtbl, put_Bounds, 6);
WEBVIEW2_SLOT(ControllerVtbl, MoveFocus, 12);
WEBVIEW2_SLOT(ControllerVtbl, NotifyParentWindowPositionChanged, 23);
WEBVIEW2_SLOT(ControllerVtbl, Close, 24);
WEBVIEW2_SLOT(ControllerVtbl, get_CoreWebView2, 25);
WEBVIEW2_SLOT(WebViewVtbl, get_Settings, 3);
WEBVIEW2_SLOT(WebViewVtbl, Navigate, 5);
WEBVIEW2_SLOT(WebViewVtbl, add_NavigationCompleted, 15);
WEBVIEW2_SLOT(WebViewVtbl, ExecuteScript, 29);
WEBVIEW2_SLOT(WebViewVtbl, Reload, 31);
WEBVIEW2_SLOT(WebViewVtbl, get_Source, 4);
WEBVIEW2_SLOT(WebViewVtbl, add_ProcessFailed, 25);
WEBVIEW2_SLOT(WebViewVtbl, Stop, 43);
WEBVIEW2_SLOT(WebViewVtbl, add_ContainsFullScreenElementChanged, 52);
WEBVIEW2_SLOT(WebViewVtbl, get_ContainsFullScreenElement, 54);
WEBVIEW2_SLOT(Controller2Vtbl, put_DefaultBackgroundColor, 27);
WEBVIEW2_SLOT(ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3);
WEBVIEW2_SLOT(NavigationCompletedEventArgsVtbl, get_WebErrorStatus, 4);
WEBVIEW2_SLOT(WebViewVtbl, add_WebResourceRequested, 55);
WEBVIEW2_SLOT(WebViewVtbl, AddWebResourceRequestedFilter, 57);
WEBVIEW2_SLOT(WebViewVtbl, remove_WindowCloseRequested, 60);
WEBVIEW2_SLOT(SettingsVtbl, put_IsWebMessageEnabled, 6);
WEBVIEW2_SLOT(SettingsVtbl, put_AreDevToolsEnabled, 12);
WEBVIEW2_SLOT(SettingsVtbl, put_AreHostObjectsAllowed, 16);
WEBVIEW2_SLOT(SettingsVtbl, put_IsBuiltInErrorPageEnabled, 20);
WEBVIEW2_SLOT(WebResourceRequestedEventArgsVtbl, get_Request, 3);
WEBVIEW2_SLOT(WebResourceRequestedEventArgsVtbl, put_Response, 5);
WEBVIEW2_SLOT(WebResourceRequestedEventArgsVtbl, get_ResourceContext, 7);
WEBVIEW2_SLOT(WebResourceRequestVtbl, get_Uri, 3);
WEBVIEW2_SLOT(WebResourceRequestVtbl, get_Method, 5);
WEBVIEW2_SLOT(WebResourceRequestVtbl, get_Headers, 9);
WEBVIEW2_SLOT(WebResourceResponseVtbl, get_StatusCode, 6);
WEBVIEW2_SLOT(WebResourceResponseVtbl, put_ReasonPhrase, 9);
WEBVIEW2_SLOT(NavigationCompletedEventArgsVtbl, get_NavigationId, 5);
WEBVIEW2_SLOT(NavigationCompletedEventArgs2Vtbl, get_HttpStatusCode, 6);
WEBVIEW2_SLOT(WebViewVtbl, add_NavigationStarting, 7);
WEBVIEW2_SLOT(WebViewVtbl, add_PermissionRequested, 23);
WEBVIEW2_SLOT(WebViewVtbl, add_NewWindowRequested, 44);
WEBVIEW2_SLOT(WebView4Vtbl, add_DownloadStarting, 75);
WEBVIEW2_SLOT(WebView4Vtbl, remove_DownloadStarting, 76);
WEBVIEW2_SLOT(WebViewVtbl, add_ScriptDialogOpening, 21);
WEBVIEW2_SLOT(WebViewVtbl, add_ContentLoading, 9);
WEBVIEW2_SLOT(WebViewVtbl, remove_ContentLoading, 10);
WEBVIEW2_SLOT(ContentLoadingEventArgsVtbl, get_NavigationId, 4);
WEBVIEW2_SLOT(WebViewVtbl, remove_ScriptDialogOpening, 22);
WEBVIEW2_SLOT(SettingsVtbl, put_AreDefaultScriptDialogsEnabled, 8);
WEBVIEW2_SLOT(WebView10Vtbl, add_BasicAuthenticationRequested, 97);
WEBVIEW2_SLOT(WebView10Vtbl, remove_BasicAuthenticationRequested, 98);
WEBVIEW2_SLOT(DeferralVtbl, Complete, 3);
WEBVIEW2_SLOT(ScriptDialogOpeningEventArgsVtbl, Accept, 6);
WEBVIEW2_SLOT(ScriptDialogOpeningEventArgsVtbl, put_ResultText, 9);
WEBVIEW2_SLOT(ScriptDialogOpeningEventArgsVtbl, GetDeferral, 10);
WEBVIEW2_SLOT(BasicAuthenticationRequestedEventArgsVtbl, put_Cancel, 7);
WEBVIEW2_SLOT(BasicAuthenticationRequestedEventArgsVtbl, GetDeferral, 8);
WEBVIEW2_SLOT(WebView18Vtbl, add_LaunchingExternalUriScheme, 117);
WEBVIEW2_SLOT(WebView18Vtbl, remove_LaunchingExternalUriScheme, 118);
WEBVIEW2_SLOT(Settings3Vtbl, put_AreBrowserAcceleratorKeysEnabled, 24);
WEBVIEW2_SLOT(Settings4Vtbl, put_IsPasswordAutosaveEnabled, 26);
WEBVIEW2_SLOT(Settings4Vtbl, put_IsGeneralAutofillEnabled, 28);
WEBVIEW2_SLOT(Settings5Vtbl, put_IsPinchZoomEnabled, 30);
WEBVIEW2_SLOT(Settings6Vtbl, put_IsSwipeNavigationEnabled, 32);
WEBVIEW2_SLOT(ControllerOptionsVtbl, put_IsInPrivateModeEnabled, 6);
WEBVIEW2_SLOT(ControllerOptions3Vtbl, put_DefaultBackgroundColor, 10);
WEBVIEW2_SLOT(Environment10Vtbl, CreateCoreWebView2ControllerOptions, 20);
WEBVIEW2_SLOT(Environment10Vtbl, CreateCoreWebView2ControllerWithOptions, 21);
WEBVIEW2_SLOT(Environment10Vtbl, CreateCoreWebView2CompositionControllerWithOptions, 22);
WEBVIEW2_SLOT(NavigationStartingEventArgsVtbl, put_Cancel, 8);
WEBVIEW2_SLOT(NavigationStartingEventArgsVtbl, get_NavigationId, 9);
WEBVIEW2_SLOT(NewWindowRequestedEventArgsVtbl, put_Handled, 6);
WEBVIEW2_SLOT(NewWindowRequestedEventArgsVtbl, get_IsUserInitiated, 8);
WEBVIEW2_SLOT(NewWindowRequestedEventArgsVtbl, get_WindowFeatures, 10);
WEBVIEW2_SLOT(PermissionRequestedEventArgsVtbl, put_State, 7);
WEBVIEW2_SLOT(DownloadStartingEventArgsVtbl, put_Cancel, 5);
WEBVIEW2_SLOT(DownloadStartingEventArgsVtbl, put_Handled, 9);
WEBVIEW2_SLOT(LaunchingExternalUriSchemeEventArgsVtbl, put_Cancel, 7);
WEBVIEW2_SLOT(EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3);
WEBVIEW2_SLOT(EnvironmentOptionsVtbl, get_Language, 5);
WEBVIEW2_SLOT(EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7);
WEBVIEW2_SLOT(EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
using EnvironmentCompletedHandlerVtbl = HandlerVtbl<EnvironmentCompletedHandler, HRESULT, Environment*>;
WEBVIEW2_SLOT(EnvironmentCompletedHandlerVtbl, Invoke, 3);
#undef WEBVIEW2_SLOT

// The engine DLL's entry point (EmbeddedBrowserWebView.dll); runtime type 0 is an installed
// (Evergreen) runtime, 1 a fixed-version one in a folder of its own.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_type,
                                                              PCWSTR user_data_folder, IUnknown* options,
                                                              EnvironmentCompletedHandler* handler);
inline constexpr const char* create_environment_export = "CreateWebViewEnvironmentWithOptionsInternal";

// The interface identifiers, as published; no MinGW library has them.
inline constexpr GUID iid_environment{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID iid_environment_options{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID iid_controller{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID iid_webview{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID iid_settings{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID iid_web_resource_requested_event_args{
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr GUID iid_web_resource_request{0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr GUID iid_web_resource_response{0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr GUID iid_navigation_completed_event_args{
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr GUID iid_navigation_completed_event_args2{
    0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
inline constexpr GUID iid_environment_completed_handler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID iid_controller_completed_handler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID iid_web_resource_requested_event_handler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID iid_navigation_completed_event_handler{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID iid_execute_script_completed_handler{
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID iid_webview4{0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr GUID iid_webview10{0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
inline constexpr GUID iid_content_loading_event_args{
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
inline constexpr GUID iid_content_loading_event_handler{
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
inline constexpr GUID iid_script_dialog_opening_event_args{
    0x7390bb70, 0xabe0, 0x4843, {0x95, 0x29, 0xf1, 0x43, 0xb3, 0x1b, 0x03, 0xd6}};
inline constexpr GUID iid_script_dialog_opening_event_handler{
    0xef381bf9, 0xafa8, 0x4e37, {0x91, 0xc4, 0x8a, 0xc4, 0x85, 0x24, 0xbd, 0xfb}};
inline constexpr GUID iid_basic_authentication_requested_event_args{
    0xef05516f, 0xd897, 0x4f9e, {0xb6, 0x72, 0xd8, 0xe2, 0x30, 0x7a, 0x3f, 0xb0}};
inline constexpr GUID iid_basic_authentication_requested_event_handler{
    0x58b4d6c2, 0x18d4, 0x497e, {0xb3, 0x9b, 0x9a, 0x96, 0x53, 0x3f, 0xa2, 0x78}};
inline constexpr GUID iid_deferral{0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr GUID iid_webview18{0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}};
inline constexpr GUID iid_settings3{0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID iid_settings4{0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID iid_settings5{0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID iid_settings6{0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
inline constexpr GUID iid_environment10{0xee0eb9df, 0x6f12, 0x46ce, {0xb5, 0x3f, 0x3f, 0x47, 0xb9, 0xc9, 0x28, 0xe0}};
inline constexpr GUID iid_controller_options{
    0x12aae616, 0x8ccb, 0x44ec, {0xbc, 0xb3, 0xeb, 0x18, 0x31, 0x88, 0x16, 0x35}};
inline constexpr GUID iid_controller_options3{
    0xb32b191a, 0x8998, 0x57ca, {0xb7, 0xcb, 0xe0, 0x46, 0x17, 0xe4, 0xce, 0x4a}};
inline constexpr GUID iid_navigation_starting_event_args{
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr GUID iid_navigation_starting_event_handler{
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID iid_new_window_requested_event_args{
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr GUID iid_new_window_requested_event_handler{
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID iid_permission_requested_event_args{
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
inline constexpr GUID iid_permission_requested_event_handler{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID iid_download_starting_event_args{
    0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
inline constexpr GUID iid_download_starting_event_handler{
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr GUID iid_launching_external_uri_scheme_event_args{
    0x07d1a6c3, 0x7175, 0x4ba1, {0x93, 0x06, 0xe5, 0x93, 0xca, 0x07, 0xe4, 0x6c}};
inline constexpr GUID iid_launching_external_uri_scheme_event_handler{
    0x74f712e0, 0x8165, 0x43a9, {0xa1, 0x3f, 0x0c, 0xce, 0x59, 0x7e, 0x75, 0xdf}};
inline constexpr GUID iid_controller2{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID iid_process_failed_event_args{
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr GUID iid_process_failed_event_handler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID iid_contains_full_screen_element_changed_event_handler{
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
inline constexpr GUID iid_unknown{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Owns one reference to any of the interfaces above.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : ptr_(adopted) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = other.ptr_;
            other.ptr_ = nullptr;
        }
        return *this;
    }
    ~Ref() { reset(); }
    // Takes a new reference on a pointer someone else owns (a callback argument).
    static Ref share(T* borrowed) {
        if (borrowed) reinterpret_cast<IUnknown*>(borrowed)->AddRef();
        return Ref(borrowed);
    }
    void reset() {
        if (ptr_) reinterpret_cast<IUnknown*>(ptr_)->Release();  // every interface starts with IUnknown's slots
        ptr_ = nullptr;
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T** out() {
        reset();
        return &ptr_;
    }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

}  // namespace webview2
