#pragma once

#include "foundation/window/window_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace zelk::app {

// The application's one way out, taken by the tray's quit, a stop signal and the close
// button when no tray could bring the window back. The engine first stops its tunnel
// programs and puts the kill switch back to the stored setting, within a limit that also
// covers a kill-switch call that never answers; then the window is destroyed and the event
// loop ends. No disconnect is sent and no backend session is ended.
class ApplicationExit : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kShutdownLimit{5000};
  // How long the loop waits for the window's deletion before it ends anyway.
  static constexpr std::chrono::milliseconds kWindowDeletionLimit{1000};
  using Shutdown = std::function<QCoro::Task<>()>;

  explicit ApplicationExit(Shutdown shutdown = &ApplicationExit::engineShutdown, QObject* parent = nullptr);

  void setWindowManager(window::WindowManager* windows) { _windows = windows; }
  void setLimit(std::chrono::milliseconds limit) { _limit = limit; }

  // Starts quitting; a second call while quitting does nothing.
  void quit();
  [[nodiscard]] bool isQuitting() const { return _quitting; }

  // The container's engine shutdown, failures logged; nothing without an engine.
  static QCoro::Task<> engineShutdown();

 Q_SIGNALS:
  // The window is gone and the event loop has been told to end.
  void finished();

 private:
  void _finish();

  Shutdown _shutdown;
  QPointer<window::WindowManager> _windows;
  std::chrono::milliseconds _limit = kShutdownLimit;
  bool _quitting = false;
  bool _done = false;
};

}  // namespace zelk::app
