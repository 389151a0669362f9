#pragma once

#include <QWidget>

class QStackedLayout;

namespace zelk::app {

// The desktop window. Its pages sit in a stack; until the first one is chosen it shows
// the code gate's empty waiting page.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kWaitingBackground = 0xFF040404;

  explicit MainWindow(QWidget* parent = nullptr);

  void setPage(QWidget* page);

 private:
  QStackedLayout* _pages;
};

}  // namespace zelk::app
