/*
 * Encodes a text into a QR module matrix once and paints it as vector shapes at the size asked
 * for. Painting goes from back to front: plate, data modules as one path, three finder patterns,
 * then the logo tile. The data pass skips the finder cells and the logo zone, because those shapes
 * are drawn separately; error correction at level H has to make up for the modules lost under the
 * logo.
 */
#include "app/core/widgets/qr/zelk_qr_painter.h"

#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"

#include <QLoggingCategory>
#include <QPainterPath>

#include <qrencode.h>

#include <memory>

namespace zelk::ui {
namespace {

Q_LOGGING_CATEGORY(lcQr, "zelk.ui.qr")

using D = ZelkQrDesign;

// A rounded rectangle whose corners are each round (radius r) or square.
QPainterPath cornerRect(const QRectF& r, double radius, bool tl, bool tr, bool br, bool bl) {
  // At most half the shorter side, so neighbouring arcs never overlap.
  const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
  QPainterPath path;
  auto arc = [&](bool round, const QPointF& corner, double startAngle, const QPointF& squareAt) {
    if (!round || rr <= 0) {
      path.lineTo(squareAt);
      return;
    }
    // Qt counts angles counter-clockwise, hence the negative sweep. The arc starts where the line
    // before it ended, so no extra segment appears.
    path.arcTo(QRectF(corner, QSizeF(2 * rr, 2 * rr)), startAngle, -90);  // clockwise on screen
  };
  path.moveTo(r.left() + (tl ? rr : 0), r.top());
  path.lineTo(r.right() - (tr ? rr : 0), r.top());
  arc(tr, QPointF(r.right() - 2 * rr, r.top()), 90, r.topRight());
  path.lineTo(r.right(), r.bottom() - (br ? rr : 0));
  arc(br, QPointF(r.right() - 2 * rr, r.bottom() - 2 * rr), 0, r.bottomRight());
  path.lineTo(r.left() + (bl ? rr : 0), r.bottom());
  arc(bl, QPointF(r.left(), r.bottom() - 2 * rr), 270, r.bottomLeft());
  path.lineTo(r.left(), r.top() + (tl ? rr : 0));
  arc(tl, QPointF(r.left(), r.top()), 180, r.topLeft());
  path.closeSubpath();
  return path;
}

}  // namespace

QrMatrix QrMatrix::encode(const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    return {};
  }
  // Version 0 lets the library pick the smallest version that fits. The caller owns the result,
  // and the deleter frees it on each return path.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                        QR_ECLEVEL_H),
      &QRcode_free);
  if (!code) {
    qCWarning(lcQr) << "A text of" << bytes.size() << "bytes does not fit a QR symbol at level H";
    return {};
  }
  QrMatrix matrix;
  matrix._n = code->width;
  matrix._dark.resize(static_cast<std::size_t>(code->width) * code->width);
  for (std::size_t i = 0; i < matrix._dark.size(); ++i) {
    // Only the lowest bit is the colour; the others carry the module's role.
    matrix._dark[i] = (code->data[i] & 1) != 0;
  }
  return matrix;
}

QrMatrix QrMatrix::fromModules(int n, std::vector<bool> dark) {
  QrMatrix matrix;
  // A count other than n * n leaves the matrix empty, so isDark cannot index past the end and
  // painting draws nothing.
  if (n > 0 && dark.size() == static_cast<std::size_t>(n) * n) {
    matrix._n = n;
    matrix._dark = std::move(dark);
  }
  return matrix;
}

bool QrMatrix::isDark(int row, int column) const {
  if (row < 0 || column < 0 || row >= _n || column >= _n) {
    return false;
  }
  return _dark[static_cast<std::size_t>(row) * _n + column];
}

ZelkQrPainter::ZelkQrPainter(QString data) : _data(std::move(data)), _matrix(QrMatrix::encode(_data.toUtf8())) {}

ZelkQrPainter::ZelkQrPainter(QString data, QrMatrix matrix) : _data(std::move(data)), _matrix(std::move(matrix)) {}

bool ZelkQrPainter::isFinderCell(int row, int column) const {
  const int n = _matrix.size();
  return (row <= 6 && column <= 6) || (row <= 6 && column >= n - 7) || (row >= n - 7 && column <= 6);
}

int ZelkQrPainter::logoZone() const {
  const int version = _matrix.version();
  if (version >= 1 && version <= static_cast<int>(D::kSmallLogoZone.size())) {
    return D::kSmallLogoZone[static_cast<std::size_t>(version - 1)];
  }
  return D::kLogoZone;
}

bool ZelkQrPainter::isLogoZone(int row, int column) const {
  const double half = _matrix.size() / 2.0;
  const double reach = logoZone() / 2.0;
  // With 37 modules and a zone of 9 the bounds are 18.5 - 4.5 = 14 and 18.5 + 4.5 = 23, so rows 14
  // to 22 are inside.
  return half - reach <= row && row < half + reach && half - reach <= column && column < half + reach;
}

// Also asked about neighbours: a cell outside the symbol, in a finder or in the logo zone counts
// as light, so a run ends there with free corners.
bool ZelkQrPainter::isDarkData(int row, int column) const {
  const int n = _matrix.size();
  if (row < 0 || column < 0 || row >= n || column >= n) {
    return false;
  }
  if (isFinderCell(row, column) || isLogoZone(row, column)) {
    return false;
  }
  return _matrix.isDark(row, column);
}

void ZelkQrPainter::paint(QPainter& painter, const QSizeF& size) const {
  const int n = _matrix.size();
  const double s = std::min(size.width(), size.height());
  if (n == 0 || s <= 0) {
    return;
  }
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(D::kPlate));
  painter.drawPath(paint::roundedRectPath(QRectF(0, 0, s, s), D::kPlateCornerRatio * s));

  const double m = D::kMarginRatio * s;
  // For a side of 420 and 21 modules, m is 33.6, c is 352.8 / 21 = 16.8 and g is 7.98.
  const double c = (s - 2 * m) / n;
  const double g = D::kDotScale * c / 2;
  QPainterPath modules;
  // Joined boxes overlap, and the default odd-even rule would punch holes where they do.
  modules.setFillRule(Qt::WindingFill);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!isDarkData(i, j)) {
        continue;
      }
      const bool l = isDarkData(i, j - 1), r = isDarkData(i, j + 1);
      const bool u = isDarkData(i - 1, j), d = isDarkData(i + 1, j);
      if (!l && !r && !u && !d) {
        modules.addEllipse(QPointF(m + j * c + c / 2, m + i * c + c / 2), g, g);
        continue;
      }
      // Boxes reach into each other so that antialiasing leaves no seam between them.
      const double o = D::kOverlap;
      const QRectF box(m + j * c - (l ? o : 0), m + i * c - (u ? o : 0), c + (l ? o : 0) + (r ? o : 0),
                       c + (u ? o : 0) + (d ? o : 0));
      // A fixed function of the position, so each repaint picks the same corners. Row 10, column 0
      // gives t = 310: the top-left value is 10, below 15 and so square, while 17, 24 and 31 leave
      // the other corners round unless a neighbour joins there.
      const int t = 31 * i + 17 * j;
      const int share = D::kSquareCornerShare;
      const bool tlSquare = l || u || t % 100 < share;
      const bool trSquare = r || u || (t + 7) % 100 < share;
      const bool brSquare = r || d || (t + 14) % 100 < share;
      const bool blSquare = l || d || (t + 21) % 100 < share;
      modules.addPath(cornerRect(box, g, !tlSquare, !trSquare, !brSquare, !blSquare));
    }
  }
  painter.setBrush(QColor::fromRgba(D::kModule));
  painter.drawPath(modules);

  _drawFinderPattern(painter, 0, 0, m, c);
  _drawFinderPattern(painter, 0, n - 7, m, c);
  _drawFinderPattern(painter, n - 7, 0, m, c);
  _drawZelkLogo(painter, s);
}

void ZelkQrPainter::_drawFinderPattern(QPainter& painter, int row, int column, double m, double c) const {
  paint::PainterSaver saver(painter);
  const QColor white = QColor::fromRgba(D::kModule);
  const double e = D::kFinderStroke * c;
  const double side = 7 * c;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(white, e));
  const double outline = side * D::kFinderCornerRatio * D::kFinderOutlineFactor;
  // The stroke straddles its rectangle, so insetting by half its width keeps the outer edge on the
  // 7 module square.
  painter.drawRoundedRect(QRectF(m + column * c + e / 2, m + row * c + e / 2, side - e, side - e), outline, outline);
  painter.setPen(Qt::NoPen);
  painter.setBrush(white);
  const double centre = 3 * c * D::kFinderCornerRatio * D::kFinderCentreFactor;
  painter.drawRoundedRect(QRectF(m + column * c + 2 * c, m + row * c + 2 * c, 3 * c, 3 * c), centre, centre);
}

void ZelkQrPainter::_drawZelkLogo(QPainter& painter, double s) const {
  paint::PainterSaver saver(painter);
  const double inner = s - 2 * D::kMarginRatio * s;
  double a = inner * D::kLogoTileShare;
  if (logoZone() < D::kLogoZone) {
    // A small symbol's tile stays a tenth of a module inside its zone, over no data.
    a = std::min(a, (logoZone() - 0.2) * inner / _matrix.size());
  }
  const QPointF corner(s / 2 - a / 2, s / 2 - a / 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(D::kLogoTile));
  painter.drawPath(paint::roundedRectPath(QRectF(corner, QSizeF(a, a)), a * D::kLogoTileCorner));
  QPolygonF glyph;
  // Maps the glyph's own units to the tile: a coordinate of kLogoBox would land on the tile's far
  // edge.
  const double k = a / D::kLogoBox;
  for (const QPointF& p : D::kLogoPolygon) {
    glyph << corner + p * k;
  }
  painter.setBrush(QColor::fromRgba(D::kLogoGlyph));
  painter.drawPolygon(glyph);
}

}  // namespace zelk::ui
