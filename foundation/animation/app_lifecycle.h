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

  // Sets the state directly; it holds until the next window or focus change.
  void setState(AppLifecycleState state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _recompute();

  AppLifecycleState _state = AppLifecycleState::Resumed;
  std::vector<QPointer<QWidget>> _windows;
  async::Broadcast<AppLifecycleState> _changes;
};

}  // namespace zelk::anim
