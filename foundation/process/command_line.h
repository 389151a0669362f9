#pragma once

#include <string>
#include <vector>

namespace zelk::process {

// One argument as the Windows C runtime's parser (and CommandLineToArgvW) reads it back
// exactly: in quotes when it is empty or holds a blank, a tab or a quote, with the
// backslashes before a quote (or before the closing quote) doubled.
[[nodiscard]] std::wstring quoteWindowsArgument(const std::wstring& argument);

// The program (always quoted) and its arguments as one Windows command line.
[[nodiscard]] std::wstring windowsCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace zelk::process
