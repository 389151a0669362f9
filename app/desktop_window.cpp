/*
 * Picks a start-up size from the primary display and applies it to a window. The result of
 * primaryDisplaySize() can go straight into initialSize(), which accepts a missing one, and that
 * result into prepare(), which rounds, limits and centres it.
 */
#include "app/desktop_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zelk::app {

std::optional<QSizeF> DesktopWindow::primaryDisplaySize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return std::nullopt;
  }
  const QSize size = screen->size();
  if (size.isEmpty()) {
    return std::nullopt;
  }
  return QSizeF(size);
}

QSizeF DesktopWindow::initialSize(std::optional<QSizeF> display) {
  using V = DesktopWindowValues;
  // Exactly 600 on either side still counts as too small.
  if (!display || display->width() <= V::kDisplayEdge || display->height() <= V::kDisplayEdge) {
    return V::kFallback;
  }
  // A 1000 by 650 display gives 550 by 572, and the height is raised to 600.
  return {std::clamp(display->width() * V::kWidthShare, V::kMinWidth, V::kMaxWidth),
          std::clamp(display->height() * V::kHeightShare, V::kMinHeight, V::kMaxHeight)};
}

void DesktopWindow::prepare(QWidget& window, QSizeF size) {
  window.setWindowState(window.windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
  // Replaces the earlier flags; Qt hides a visible widget here, so the caller has to show it
  // afterwards.
  window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint);
  // Set before the resize, which Qt then holds within these limits.
  window.setMinimumSize(DesktopWindowValues::kMinimum);
  window.setMaximumSize(DesktopWindowValues::kMaximum);
  // Widgets take whole logical pixels; Qt applies the device pixel ratio itself.
  const QSize logical(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
  window.resize(logical);
  if (const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), logical);
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
}

}  // namespace zelk::app
