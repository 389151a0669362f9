#pragma once

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <array>
#include <vector>

namespace zelk::ui {

struct ZelkQrDesign {
  static constexpr QRgb kModule = 0xFFFFFFFF;
  static constexpr QRgb kPlate = 0xFF000000;
  static constexpr QRgb kLogoTile = 0xFFEAEAEA;
  static constexpr QRgb kLogoGlyph = 0xFF000000;
  static constexpr double kDotScale = 0.95;  // a module's rounding radius, times half a module
  static constexpr double kFinderCornerRatio = 0.35;
  static constexpr double kFinderOutlineFactor = 0.45;
  static constexpr double kFinderCentreFactor = 0.3;
  static constexpr double kFinderStroke = 0.85;  // of a module
  static constexpr int kLogoZone = 9;            // modules square
  // Versions 1 and 2 have too few modules to give up 9 x 9 of them at level H: a smaller zone,
  // and a tile no wider than it.
  static constexpr std::array<int, 2> kSmallLogoZone{5, 7};
  static constexpr int kSquareCornerShare = 15;  // percent of free corners drawn square
  static constexpr double kMarginRatio = 0.08;
  static constexpr double kPlateCornerRatio = 0.03;
  static constexpr double kOverlap = 0.5;  // logical pixels a run reaches past each joined side
  static constexpr double kLogoTileShare = 0.2111;
  static constexpr double kLogoTileCorner = 2.0 / 11.0;
  static constexpr double kLogoBox = 44.55;  // the glyph's own units
  static constexpr std::array<QPointF, 13> kLogoPolygon{{{22.1618, 22.4771},
                                                         {30.4188, 14.0591},
                                                         {34.5818, 14.0591},
                                                         {34.5818, 29.9751},
                                                         {30.1658, 29.9751},
                                                         {30.1658, 20.2921},
                                                         {23.1968, 27.3991},
                                                         {21.1268, 27.3991},
                                                         {14.1578, 20.2921},
                                                         {14.1578, 29.9751},
                                                         {9.7418, 29.9751},
                                                         {9.7418, 14.0591},
                                                         {13.9048, 14.0591}}};
};

// The module matrix of a text: byte mode at error-correction level H, the smallest version
// that holds it. Empty when the text does not fit any symbol (or is empty).
class QrMatrix {
 public:
  QrMatrix() = default;
  [[nodiscard]] static QrMatrix encode(const QByteArray& bytes);
  // A matrix given module by module (row-major, n * n), for tests of the drawing.
  [[nodiscard]] static QrMatrix fromModules(int n, std::vector<bool> dark);

  [[nodiscard]] int size() const { return _n; }
  [[nodiscard]] bool isEmpty() const { return _n == 0; }
  [[nodiscard]] int version() const { return _n ? (_n - 17) / 4 : 0; }
  [[nodiscard]] bool isDark(int row, int column) const;

 private:
  int _n = 0;
  std::vector<bool> _dark;
};

// Draws a text as a QR code in the application's style: white modules on a rounded black plate,
// lone modules as dots, touching ones merged into runs, the finders as rounded outlines and a
// light tile with the logo glyph in the middle. Encoded once, at construction.
class ZelkQrPainter {
 public:
  explicit ZelkQrPainter(QString data);
  ZelkQrPainter(QString data, QrMatrix matrix);

  [[nodiscard]] const QString& data() const { return _data; }
  [[nodiscard]] const QrMatrix& matrix() const { return _matrix; }
  [[nodiscard]] bool shouldRepaint(const ZelkQrPainter& previous) const { return previous._data != _data; }

  // Dark modules that are drawn as data: none in the finder areas or the logo zone.
  [[nodiscard]] bool isDarkData(int row, int column) const;
  [[nodiscard]] bool isFinderCell(int row, int column) const;
  [[nodiscard]] bool isLogoZone(int row, int column) const;
  // The side of the logo zone in modules, for this symbol's version.
  [[nodiscard]] int logoZone() const;

  // Draws in the square of the shorter side at the top-left. A text that fits no symbol
  // draws nothing.
  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  void _drawFinderPattern(QPainter& painter, int row, int column, double m, double c) const;
  void _drawZelkLogo(QPainter& painter, double s) const;

  QString _data;
  QrMatrix _matrix;
};

}  // namespace zelk::ui
