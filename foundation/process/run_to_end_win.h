#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zelk::process::win {

// How a program run to its end went.
struct RunOutcome {
  bool started = false;
  DWORD error = 0;  // why it did not start
  bool timedOut = false;
  DWORD exitCode = 0;
};

// Runs `program` (a full path) with `arguments`, each quoted on its own, and `environment`
// added to this process's, without a window, bound to this process like every child; waits
// at most `timeoutMs` and ends it after that. Blocks the calling thread.
[[nodiscard]] RunOutcome runToEnd(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                  const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                                  DWORD timeoutMs);

}  // namespace zelk::process::win
