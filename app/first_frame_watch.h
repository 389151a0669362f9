#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace zelk::app {

// Tells when a window has drawn its first frame: once the first paint of one of its widgets
// has returned, so the frame has gone to the screen. Work the first frame does not need waits
// for it instead of holding the frame up.
class FirstFrameWatch final : public QObject {
  Q_OBJECT

 public:
  // Watches from now on; made before the window is shown, so no paint goes unseen.
  explicit FirstFrameWatch(QWidget* window);

  [[nodiscard]] bool drawn() const { return _drawn; }
  // Completes once the first frame is drawn, or after `limit` if the window draws none before
  // (a window that is never shown or never exposed must not keep the rest waiting).
  QCoro::Task<> wait(std::chrono::milliseconds limit);

 Q_SIGNALS:
  void settled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _settle();

  QPointer<QWidget> _window;
  QTimer _limit;
  bool _drawn = false;
  bool _settled = false;
};

}  // namespace zelk::app
