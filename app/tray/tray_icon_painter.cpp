/*
 * Draws the tray icon in the units of a 64 by 64 grid, back to front: tile, shield, check mark.
 * render() supplies a clear image and has paint() fill it, so every size comes from the same
 * shapes.
 */
#include "app/tray/tray_icon_painter.h"

#include "foundation/paint/painter_state.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zelk::app {

void TrayIconPainter::paint(QPainter& painter, const QRectF& target) {
  using D = TrayIconDesign;
  const paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving before scaling keeps the offset in the caller's units. At 32 pixels the scale is 0.5,
  // and grid point (32, 10) lands on (16, 5).
  painter.translate(target.topLeft());
  painter.scale(target.width() / D::kGrid, target.height() / D::kGrid);

  // The pen straddles the outline, so a 2-unit edge needs a 1-unit inset to stay within the grid.
  const QRectF tile(D::kTileEdgeWidth / 2, D::kTileEdgeWidth / 2, D::kGrid - D::kTileEdgeWidth,
                    D::kGrid - D::kTileEdgeWidth);
  painter.setPen(QPen(QColor::fromRgba(D::kTileEdge), D::kTileEdgeWidth));
  painter.setBrush(QColor::fromRgba(D::kTile));
  painter.drawRoundedRect(tile, D::kTileRadius, D::kTileRadius);

  QPainterPath shield;
  shield.moveTo(32, 10);
  shield.cubicTo(40, 14, 46, 15, 51, 15);
  shield.cubicTo(51, 34, 45, 47, 32, 55);
  shield.cubicTo(19, 47, 13, 34, 13, 15);
  shield.cubicTo(18, 15, 24, 14, 32, 10);
  shield.closeSubpath();
  QLinearGradient gold(32, 10, 32, 55);
  gold.setColorAt(0, QColor::fromRgba(D::kShieldTop));
  gold.setColorAt(1, QColor::fromRgba(D::kShieldBottom));
  // Without this the tile's edge pen would also outline the shield.
  painter.setPen(Qt::NoPen);
  painter.setBrush(gold);
  painter.drawPath(shield);

  QPainterPath mark;
  mark.moveTo(23.5, 32);
  mark.lineTo(29.5, 38.5);
  mark.lineTo(41, 25.5);
  painter.setPen(QPen(QColor::fromRgba(D::kMark), D::kMarkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // An open path is still filled when a brush is set, so the gold must go.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(mark);
}

QImage TrayIconPainter::render(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter, QRectF(0, 0, size, size));
  painter.end();
  return image;
}

}  // namespace zelk::app
