#pragma once

namespace zelk::window::win {

// Takes the title off a native window (an HWND), so the taskbar and the window switcher show
// none. A null window is left alone.
void clearWindowTitle(void* window);

}  // namespace zelk::window::win
