#include "foundation/window/native_title.h"

#include <QWidget>

#include <windows.h>

namespace zelk::window {

void clearNativeTitle(QWidget& window) { SetWindowTextW(reinterpret_cast<HWND>(window.winId()), L""); }

}  // namespace zelk::window
