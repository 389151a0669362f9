/*
 * Derives one application state from the watched windows and the application's focus state. Window
 * events, window destruction and application state changes all lead to _recompute(), which picks
 * the state and hands it to _apply(); setState() enters at _apply() directly. _apply() drops
 * repeats, tells the state listeners and then, after a pause that followed a shown window, the
 * resume listeners.
 */
#include "foundation/animation/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

namespace zelk::anim {

AppLifecycle::AppLifecycle() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this] { _recompute(); });
  }
}

AppLifecycle::~AppLifecycle() {
  _changes.close();
  _resumes.close();
}

AppLifecycle& AppLifecycle::instance() {
  static AppLifecycle* lifecycle = new AppLifecycle();  // lives as long as the process
  return *lifecycle;
}

void AppLifecycle::watchWindow(QWidget* window) {
  if (!window) {
    return;
  }
  std::erase_if(_windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
  // Watching a window twice must not add a second entry or connection.
  if (std::none_of(_windows.begin(), _windows.end(), [window](const auto& w) { return w == window; })) {
    _windows.emplace_back(window);
    window->installEventFilter(this);
    // Queued, so the recount runs from the event loop once the window is gone and its cleared
    // pointer can be pruned.
    connect(
        window, &QObject::destroyed, this, [this] { _recompute(); }, Qt::QueuedConnection);
  }
  _recompute();
}

async::Subscription AppLifecycle::listen(std::function<void(AppLifecycleState)> listener) {
  return _changes.listen(std::move(listener));
}

async::Subscription AppLifecycle::listenResumed(std::function<void()> listener) {
  return _resumes.listen([listener = std::move(listener)](const async::Change&) { listener(); });
}

void AppLifecycle::setState(AppLifecycleState state) { _apply(state, true); }

void AppLifecycle::_apply(AppLifecycleState next, bool shownBefore) {
  if (next == _state) {
    return;
  }
  // Read before _state is overwritten below.
  const bool resumed = _state == AppLifecycleState::Paused && _pausedFromShown;
  if (next == AppLifecycleState::Paused) {
    _pausedFromShown = shownBefore;
  }
  _state = next;
  _changes.add(next);
  // A state listener may have set another state during the add above; the return is announced only
  // if this one still holds.
  if (resumed && next != AppLifecycleState::Paused && _state == next) {
    _resumes.add({});
  }
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      _recompute();
      break;
    default:
      break;
  }
  // The events are only observed; the window still receives them.
  return QObject::eventFilter(watched, event);
}

void AppLifecycle::_recompute() {
  std::erase_if(_windows, [](const QPointer<QWidget>& w) { return w.isNull(); });
  const bool anyWatched = !_windows.empty();
  const bool anyShown = std::any_of(_windows.begin(), _windows.end(), [](const QPointer<QWidget>& w) {
    return w->isVisible() && !(w->windowState() & Qt::WindowMinimized);
  });
  // Stays in force without watched windows, even when the application lacks focus, unless it is
  // suspended.
  AppLifecycleState next = AppLifecycleState::Resumed;
  if (anyWatched && !anyShown) {
    next = AppLifecycleState::Paused;
  } else if (QGuiApplication::applicationState() == Qt::ApplicationSuspended) {
    next = AppLifecycleState::Paused;
  } else if (QGuiApplication::applicationState() != Qt::ApplicationActive && anyWatched) {
    next = AppLifecycleState::Inactive;
  }
  // Once set it stays set, so a pause before the first show does not count as a trip to the
  // background.
  if (anyShown && next != AppLifecycleState::Paused) {
    _seenShown = true;
  }
  _apply(next, _seenShown);
}

}  // namespace zelk::anim
