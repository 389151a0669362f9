#pragma once

#include "foundation/async/broadcast.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace zelk::anim {

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// The application's lifecycle as decorative animations see it. The application
// is paused while every watched window is minimised or hidden (the close button
// only hides the window to the tray); otherwise it is resumed when it has the
// focus and inactive when not. Listeners hear each change.
//
// A return from the background is the step from paused (hidden or minimised
// after having been shown) to shown, focused or not; the first show at start-up
// is none, and neither is a regained focus.
class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  AppLifecycle();
  ~AppLifecycle() override;

  [[nodiscard]] static AppLifecycle& instance();

  [[nodiscard]] AppLifecycleState state() const { return _state; }
  [[nodiscard]] bool isPaused() const { return _state == AppLifecycleState::Paused; }

  void watchWindow(QWidget* window);
  [[nodiscard]] async::Subscription listen(std::function<void(AppLifecycleState)> listener);
  // Called once per return from the background, after the state listeners.
  [[nodiscard]] async::Subscription listenResumed(std::function<void()> listener);

  // Sets the state directly; it holds until the next window or focus change. A
  // step from paused to another state counts as a return from the background.
  void setState(AppLifecycleState state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _recompute();
  void _apply(AppLifecycleState next, bool shownBefore);

  AppLifecycleState _state = AppLifecycleState::Resumed;
  // A watched window has been on screen; a pause after that is a trip to the background.
  bool _seenShown = false;
  bool _pausedFromShown = false;
  std::vector<QPointer<QWidget>> _windows;
  async::Broadcast<AppLifecycleState> _changes;
  async::Broadcast<async::Change> _resumes;
};

}  // namespace zelk::anim
