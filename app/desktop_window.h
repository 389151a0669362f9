#pragma once

#include <QSize>
#include <QSizeF>

#include <optional>

class QScreen;
class QWidget;

namespace zelk::app {

// The desktop window's start-up values, in logical pixels.
struct DesktopWindowValues {
  static constexpr QSize kMinimum{360, 600};
  static constexpr QSize kMaximum{8192, 8192};
  static constexpr QSizeF kFallback{480, 1036};
  static constexpr double kDisplayEdge = 600;
  static constexpr double kWidthShare = 0.55;
  static constexpr double kHeightShare = 0.88;
  static constexpr double kMinWidth = 480;
  static constexpr double kMaxWidth = 900;
  static constexpr double kMinHeight = 600;
  static constexpr double kMaxHeight = 1400;
};

class DesktopWindow {
 public:
  // The primary display's logical size, or nothing when the query fails.
  [[nodiscard]] static std::optional<QSizeF> primaryDisplaySize();

  // 55% of the display's width within 480..900 by 88% of its height within 600..1400 on a
  // display larger than 600 by 600; 480 by 1036 otherwise and when the query failed.
  [[nodiscard]] static QSizeF initialSize(std::optional<QSizeF> display);

  // Restores a full-screen, maximised or minimised window, sizes it, centres it on its
  // display and applies the size limits.
  static void prepare(QWidget& window, QSizeF size);

  DesktopWindow() = delete;
};

}  // namespace zelk::app
