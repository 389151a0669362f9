#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace zelk::app {

// The tray icon's picture on a 64-unit grid: a dark rounded tile with the golden shield.
struct TrayIconDesign {
  static constexpr double kGrid = 64;
  static constexpr double kTileRadius = 14;
  static constexpr QRgb kTile = 0xFF040404;
  static constexpr QRgb kTileEdge = 0xFF2A2A2A;
  static constexpr double kTileEdgeWidth = 2;
  static constexpr QRgb kShieldTop = 0xFFFFD98A;
  static constexpr QRgb kShieldBottom = 0xFFFFCC63;
  static constexpr QRgb kMark = 0xFF040404;
  static constexpr double kMarkWidth = 5;
};

class TrayIconPainter {
 public:
  // Draws the icon filling `target`, which should be square.
  static void paint(QPainter& painter, const QRectF& target);
  // The icon at `size` by `size` pixels, premultiplied ARGB.
  [[nodiscard]] static QImage render(int size);

  TrayIconPainter() = delete;
};

}  // namespace zelk::app
