#include "plugin/windows/app_path.h"

#include "plugin/windows/text_conversion_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace zelk::plugin {

std::string ExecutablePath() {
  // Grow past MAX_PATH: long-path installs must still find their executable.
  for (DWORD size = MAX_PATH; size <= 32768 * 2; size *= 2) {
    std::vector<wchar_t> buffer(size);
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (got == 0) {
      return {};
    }
    if (got < size) {
      return Narrow(std::wstring(buffer.data(), got));
    }
  }
  return {};
}

}  // namespace zelk::plugin
