#include <gtest/gtest.h>

#include "system/process.hpp"

namespace sys {
namespace {

TEST(WindowsCommandLine, QuotesTheProgramAlwaysAndArgumentsOnlyWhenNeeded) {
    struct Case {
        std::wstring program;
        std::vector<std::wstring> arguments;
        std::wstring expected;
    };
    const Case cases[] = {
        {LR"(C:\Apps\resources\node\node.exe)",
         {LR"(C:\Apps\resources\app\server.js)"},
         LR"("C:\Apps\resources\node\node.exe" C:\Apps\resources\app\server.js)"},
        {LR"(C:\Program Files\Rovarov TV\resources\node\node.exe)",
         {LR"(C:\Program Files\Rovarov TV\resources\app\server.js)"},
         LR"("C:\Program Files\Rovarov TV\resources\node\node.exe" "C:\Program Files\Rovarov TV\resources\app\server.js")"},
        {L"C:\\x\\node.exe", {L"C:\\a\tb\\server.js"}, L"\"C:\\x\\node.exe\" \"C:\\a\tb\\server.js\""},
        {L"node.exe", {L""}, L"\"node.exe\" \"\""},
        // Backslashes double only where a quote follows them.
        {L"node.exe", {L"C:\\dir with space\\"}, L"\"node.exe\" \"C:\\dir with space\\\\\""},
        {L"node.exe", {L"say \"hi\""}, L"\"node.exe\" \"say \\\"hi\\\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.program, c.arguments), c.expected);
}

}  // namespace
}  // namespace sys
