#pragma once
// Every text of the program that users read, in Dutch (and the log's lines), each written once. "{}" is filled in
// with fill() (handshake.hpp).
#include <string_view>

namespace rovarov::message {

// Why the server did not start (the handshake and the launch).
inline constexpr std::string_view launch_failed = "De lokale server kon niet starten ({}).";
inline constexpr std::string_view no_output = "Geen uitvoer van de lokale server.";
inline constexpr std::string_view server_said = "Lokale server: {}";
inline constexpr std::string_view invalid_port = "Ongeldige poort van de lokale server.";
inline constexpr std::string_view stopped = "De lokale server stopte onverwacht. {}";
inline constexpr std::string_view no_answer = "De lokale server reageerde niet op tijd.";
inline constexpr std::string_view line_too_long = "Lokale server: uitvoerregel te lang.";
// Shown after "Lokale server: " as it is: the text users of the original program know.
inline constexpr std::string_view invalid_utf8 = "stream did not contain valid UTF-8";

// After a successful start: the server and the web engine failing.
inline constexpr std::string_view server_ended = "De lokale server is onverwacht gestopt (code {}).";
inline constexpr std::string_view page_failed = "De pagina van de lokale server laadde niet.";
inline constexpr std::string_view page_timed_out = "De pagina van de lokale server reageerde niet op tijd.";
inline constexpr std::string_view view_ended = "De weergave van de app stopte onverwacht.";

// The buttons of the page's dialogs (alert, confirm, prompt), and the offer after a few in a row.
inline constexpr std::string_view dialog_ok = "OK";
inline constexpr std::string_view dialog_cancel = "Annuleren";
inline constexpr std::string_view stop_dialogs = "Geen meldingen meer van deze pagina";

// Windows: shown in a message box and on standard error when no WebView2 runtime is installed.
inline constexpr std::string_view missing_runtime =
    "De WebView2-runtime van Microsoft ontbreekt. Installeer Rovarov TV opnieuw of installeer de WebView2-runtime.";

// Fatal failures, on standard error.
inline constexpr std::string_view could_not_start = "Rovarov TV kon niet starten: {}";
inline constexpr std::string_view internal_error = "Rovarov TV: interne fout";

// Lines of the start-up log.
inline constexpr std::string_view resources_line = "resources: {}";
inline constexpr std::string_view port_line = "lokale server op poort {}";
inline constexpr std::string_view failure_line = "fout: {}";
inline constexpr std::string_view reloaded_line = "weergave opnieuw geladen na een fout";

}  // namespace rovarov::message
