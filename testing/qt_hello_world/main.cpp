// A Qt Widgets hello world: the baseline the application's first frame and memory are compared
// with. Prints "main(): First frame after <ms> ms (monotonic clock <ms> ms)" as the application does.
#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

class FirstPaint final : public QObject {
 public:
  FirstPaint() { _sinceStart.start(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !_logged && watched->isWidgetType()) {
      _logged = true;
      QTimer::singleShot(0, this, [this] {
        // With the monotonic clock's reading, so that a benchmark can time it from the spawn.
        QElapsedTimer clock;
        clock.start();
        qDebug().noquote() << QStringLiteral("main(): First frame after %1 ms (monotonic clock %2 ms)")
                                  .arg(_sinceStart.elapsed())
                                  .arg(clock.msecsSinceReference());
      });
    }
    return false;
  }

 private:
  QElapsedTimer _sinceStart;
  bool _logged = false;
};

}  // namespace

int main(int argc, char** argv) {
  FirstPaint firstPaint;
  QApplication application(argc, argv);
  application.installEventFilter(&firstPaint);
  QLabel label(QStringLiteral("Hello, world"));
  label.setAlignment(Qt::AlignCenter);
  label.resize(480, 600);
  label.show();
  return QApplication::exec();
}
