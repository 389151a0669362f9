/*
 * Replaces a native window's title text through the Win32 API, skipping a null handle.
 */
#include "foundation/window/window_title_win.h"

#include <windows.h>

namespace zelk::window::win {

void clearWindowTitle(void* window) {
  if (window) {
    SetWindowTextW(static_cast<HWND>(window), L"");
  }
}

}  // namespace zelk::window::win
