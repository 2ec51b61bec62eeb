#pragma once
// What the contract host and the suite say to each other, and the one script every case runs.
//
// The host reads commands from its standard input, one a line ("<command> <window> <argument>"),
// and writes what happened to its standard output, one a line:
//   hook                           the start-up hook ran
//   event <kind> <window> <code>   a run event, as its handler got it ("-" for no window)
//   result <command> ok            a call on the shell succeeded
//   result <command> error <text>  it failed
#include <string>
#include <string_view>

namespace contract {

// The label of the window the configuration opens; its title is its label.
inline constexpr std::string_view main_window = "main";

// A script that tells the test's server which document it ran in: the page asks
// /ran?token=…&n=…&in=… of the server on `port`, where n counts the scripts run in that document
// (1 for the first) and `in` is the document's path. No bridge to the host exists, so a page
// reports as any page would, over the network.
inline std::string reporting_script(int port, std::string_view token) {
    return "fetch('http://127.0.0.1:" + std::to_string(port) + "/ran?token=" + std::string(token) +
           "&n=' + (window.contractRuns = (window.contractRuns || 0) + 1) + '&in=' + "
           "encodeURIComponent(location.pathname), {mode: 'no-cors'});";
}

}  // namespace contract
