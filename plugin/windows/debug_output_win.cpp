#include "plugin/windows/debug_output.h"

#include "plugin/windows/text_conversion_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zelk::plugin {

void WritePlatformDebugOutput(const std::string& line) {
  // Wide, so a directory with non-ASCII letters reads right in the debugger.
  OutputDebugStringW(Widen(line).c_str());
}

}  // namespace zelk::plugin
