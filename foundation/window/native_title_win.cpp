/*
 * Hands the window's native handle, which winId creates if need be, to the Windows title helper.
 */
#include "foundation/window/native_title.h"

#include "foundation/window/window_title_win.h"

#include <QWidget>

namespace zelk::window {

void clearNativeTitle(QWidget& window) { win::clearWindowTitle(reinterpret_cast<void*>(window.winId())); }

}  // namespace zelk::window
