#pragma once

#include <string>

namespace zelk::launch::win {

// Whether an application is registered for the scheme: a class key under HKEY_CLASSES_ROOT
// marked "URL Protocol". Only what a scheme can be is looked up (a lower-case letter, then
// lower-case letters, digits, "+", "-" and "."), so no text reaches another key.
[[nodiscard]] bool hasUrlHandler(const std::wstring& scheme);

// Hands the URL to the application registered for its scheme, as one argument of its
// command line. Refused, with nothing started, when the URL could be read as more than that
// argument or as a file: a quote, a blank, a control character or no scheme of two letters
// or more ("C:/x.exe" is a path); callers pass it percent-encoded. Blocks while the shell
// starts the handler.
[[nodiscard]] bool openUrl(const std::wstring& url);

}  // namespace zelk::launch::win
