#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace zelk::app {

// Logs once how long the process took to its window's first painted frame ("main(): First
// frame after <ms> ms"), counted from this object's making at the top of main().
class FirstFrameLog final : public QObject {
  Q_OBJECT

 public:
  FirstFrameLog();
  // Watches the application for the first paint of any of its widgets.
  void watch(QObject* application);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QElapsedTimer _sinceStart;
  bool _logged = false;
};

}  // namespace zelk::app
