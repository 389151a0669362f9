#pragma once

class QWidget;

namespace zelk::window {

// Takes the title off the window's native window, so the window manager shows none. Qt
// names a window without a title after the program, which a desktop would show.
void clearNativeTitle(QWidget& window);

}  // namespace zelk::window
