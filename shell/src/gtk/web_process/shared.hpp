#pragma once
// What the UI process and the shell's web process extension (web_process/first_frame.cpp) agree on.

namespace shell::gtk::web_process {

// The folder beside the executable that holds the extension; WebKit loads every module in it.
inline constexpr const char* folder = "web-process";
// Sent to the view once a built-in page has drawn a frame. No arguments.
inline constexpr const char* first_frame_message = "first-frame";

}  // namespace shell::gtk::web_process
