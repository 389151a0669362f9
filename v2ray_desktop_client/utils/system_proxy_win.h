#pragma once

#include <string>

namespace zelk::v2ray::win {

// The system's own directory ("C:\Windows\System32"), or empty when it cannot be read.
[[nodiscard]] std::wstring systemDirectory();

// Runs the commands of systemProxyCommands() for `address` ("" clears) from `directory`,
// one after the other, each to its end or for at most `timeoutMs`; their failures are
// ignored, as each step is best effort. Blocks the calling thread.
void applySystemProxy(const std::wstring& directory, const std::wstring& address, unsigned long timeoutMs);

}  // namespace zelk::v2ray::win
