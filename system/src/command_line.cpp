#include "system/process.hpp"

namespace sys {
namespace {

// The quoting CommandLineToArgvW undoes: backslashes double only before a quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring windows_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line;
    append_quoted(line, program);
    for (const auto& argument : arguments) {
        line += L' ';
        if (argument.empty() || argument.find_first_of(L" \t\"") != std::wstring::npos)
            append_quoted(line, argument);
        else
            line += argument;
    }
    return line;
}

}  // namespace sys
