/*
 * Turns a window's close button into a signal: the constructor installs an event filter on the
 * window, and eventFilter() answers a close with closePrevented() or closeRequested() while the
 * window stays open. destroy() is the path that lets it close, by lifting the filter first.
 */
#include "foundation/window/window_manager.h"

#include <QCloseEvent>

namespace zelk::window {

WindowManager::WindowManager(QWidget* window, QObject* parent) : QObject(parent), _window(window) {
  if (_window) {
    _window->installEventFilter(this);
  }
}

WindowManager::~WindowManager() {
  if (_window) {
    _window->removeEventFilter(this);
  }
}

bool WindowManager::isVisible() const { return _window && _window->isVisible() && !_window->isMinimized(); }

void WindowManager::show() {
  if (!_window) {
    return;
  }
  if (_window->isMinimized()) {
    _window->showNormal();
  } else {
    _window->show();
  }
}

void WindowManager::hide() {
  if (_window) {
    _window->hide();
  }
}

void WindowManager::focus() {
  if (_window) {
    _window->raise();
    _window->activateWindow();
  }
}

void WindowManager::destroy() {
  if (!_window || _destroying) {
    return;
  }
  _destroying = true;
  QWidget* window = _window;
  // The filter comes off before close(), so the close is not refused and emits nothing;
  // deleteLater() keeps the object alive until its deferred delete is handled.
  window->removeEventFilter(this);
  window->close();
  window->deleteLater();
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Close && !_destroying) {
    event->ignore();
    // An unset callback counts as a way back, so _preventClose alone decides then.
    const bool wayBack = !_wayBack || _wayBack();
    if (_preventClose && wayBack) {
      Q_EMIT closePrevented();
    } else {
      Q_EMIT closeRequested();
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zelk::window
