#pragma once

#include <QMarginsF>

class QWidget;

namespace zelk::ui {

// What a touch device reports about its screen and a desktop window does not have: the
// on-screen keyboard's inset, the safe-area insets (notches, system bars) and the system's
// text scale factor. On a desktop the insets are 0 and the text scale is 1; screens ask here
// so their layout rules stay whole.
class WindowMetrics {
 public:
  [[nodiscard]] static double keyboardInset(const QWidget*) { return 0.0; }
  [[nodiscard]] static QMarginsF safeAreaInsets(const QWidget*) { return {}; }
  [[nodiscard]] static double textScaleFactor(const QWidget*) { return 1.0; }
};

}  // namespace zelk::ui
