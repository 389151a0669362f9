#include "foundation/process/command_line.h"

namespace zelk::process {

std::wstring quoteWindowsArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring windowsCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  // The program's name ends at its closing quote, whatever it holds; it cannot hold a quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& argument : arguments) {
    line += L" " + quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace zelk::process
