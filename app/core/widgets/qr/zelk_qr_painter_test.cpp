#include "app/core/widgets/qr/zelk_qr_painter.h"

#include "app/core/widgets/qr/qr_decoder.h"
#include "app/core/widgets/qr/zelk_qr_code.h"
#include "app/core/widgets/reference_images.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

using zelk::ui::testing::saveReference;
using zelk::ui::testing::transparentImage;

const QString kLink = QStringLiteral("zelklink://auth?code=ZELK-7QX2-M4KD-9PLA");  // 40 bytes

QImage paintOn(const ZelkQrPainter& painter, int w, int h) {
  QImage image = transparentImage(w, h);
  QPainter p(&image);
  painter.paint(p, QSizeF(w, h));
  return image;
}

// A painter over a hand-made 21 x 21 matrix.
ZelkQrPainter withModules(const std::vector<std::pair<int, int>>& dark, bool all = false) {
  std::vector<bool> modules(21 * 21, all);
  for (const auto& [row, column] : dark) {
    modules[row * 21 + column] = true;
  }
  return ZelkQrPainter(QStringLiteral("test"), QrMatrix::fromModules(21, std::move(modules)));
}

// The centre of module (row, column) and a point near one of its corners, on a canvas of s.
struct Grid {
  double s, m, c;
  explicit Grid(double side, int n) : s(side), m(0.08 * side), c((side - 0.16 * side) / n) {}
  [[nodiscard]] QPoint centre(int row, int column) const {
    return QPoint(static_cast<int>(m + column * c + c / 2), static_cast<int>(m + row * c + c / 2));
  }
  [[nodiscard]] QPoint near(int row, int column, double fx, double fy) const {
    return QPoint(static_cast<int>(m + (column + fx) * c), static_cast<int>(m + (row + fy) * c));
  }
};

bool white(const QImage& image, QPoint at) { return qGray(image.pixel(at)) > 200 && qAlpha(image.pixel(at)) > 200; }
bool black(const QImage& image, QPoint at) { return qGray(image.pixel(at)) < 40 && qAlpha(image.pixel(at)) > 200; }

TEST(QrMatrixTest, FortyBytesAtLevelHAreVersionFive) {
  ASSERT_EQ(kLink.toUtf8().size(), 40);
  const ZelkQrPainter painter(kLink);
  EXPECT_EQ(painter.matrix().version(), 5);
  EXPECT_EQ(painter.matrix().size(), 37);
  // The logo zone is rows and columns 14 to 22.
  for (const int k : {14, 18, 22}) {
    EXPECT_TRUE(painter.isLogoZone(k, 18));
    EXPECT_TRUE(painter.isLogoZone(18, k));
  }
  for (const int k : {13, 23}) {
    EXPECT_FALSE(painter.isLogoZone(k, 18));
    EXPECT_FALSE(painter.isLogoZone(18, k));
  }
  // Finder areas and the zone hold no data whatever the matrix has there; outside the symbol is light.
  int darkInFinders = 0;
  for (int i = 0; i < 37; ++i) {
    for (int j = 0; j < 37; ++j) {
      if (painter.isFinderCell(i, j) || painter.isLogoZone(i, j)) {
        darkInFinders += painter.matrix().isDark(i, j);
        EXPECT_FALSE(painter.isDarkData(i, j)) << i << "," << j;
      }
    }
  }
  EXPECT_GT(darkInFinders, 50);  // the encoder's finders are there; we leave them out
  EXPECT_FALSE(painter.isDarkData(-1, 10));
  EXPECT_FALSE(painter.isDarkData(10, 37));
}

TEST(QrMatrixTest, TextBeyondCapacityOrEmptyDrawsNothing) {
  for (const QString& text : {QString(), QString(1300, QChar('a')), QString(700, QChar(0x44F))}) {
    const ZelkQrPainter painter(text);
    EXPECT_TRUE(painter.matrix().isEmpty()) << text.size();
    const QImage image = paintOn(painter, 200, 200);
    EXPECT_EQ(image, transparentImage(200, 200)) << text.size();
  }
  // The largest byte text at level H still draws.
  EXPECT_EQ(ZelkQrPainter(QString(1273, QChar('a'))).matrix().size(), 177);
}

TEST(ZelkQrPainterTest, LoneModuleIsADotTouchingOnesJoinWithSquareInnerCorners) {
  const Grid grid(420, 21);
  const QImage lone = paintOn(withModules({{10, 3}}), 420, 420);
  EXPECT_TRUE(white(lone, grid.centre(10, 3)));
  // A dot of radius 0.475 modules: each corner of its cell is plate.
  for (const auto& [fx, fy] : {std::pair{0.08, 0.08}, {0.92, 0.08}, {0.92, 0.92}, {0.08, 0.92}}) {
    EXPECT_TRUE(black(lone, grid.near(10, 3, fx, fy))) << fx << "," << fy;
  }
  EXPECT_TRUE(white(lone, grid.near(10, 3, 0.5, 0.06)));  // the dot reaches almost the cell's edge

  const QImage pair = paintOn(withModules({{10, 3}, {10, 4}}), 420, 420);
  // Where they touch the corners are square; the run is continuous across the seam.
  EXPECT_TRUE(white(pair, grid.near(10, 3, 0.97, 0.04)));
  EXPECT_TRUE(white(pair, grid.near(10, 4, 0.03, 0.96)));
  EXPECT_TRUE(white(pair, grid.near(10, 4, 0.0, 0.5)));
  // The outer corners of this pair are round (31i + 17j leaves them out of the square share).
  EXPECT_TRUE(black(pair, grid.near(10, 3, 0.04, 0.04)));
  EXPECT_TRUE(black(pair, grid.near(10, 4, 0.96, 0.96)));
}

TEST(ZelkQrPainterTest, FinderAreasAndTheCentreShowOnlyTheirOwnShapes) {
  // Every module dark: only the finders' rings and the tile break the white.
  const Grid grid(420, 21);
  const QImage image = paintOn(withModules({}, true), 420, 420);
  saveReference(image, "qr_all_dark_modules");
  for (const auto& [row, column] : {std::pair{0, 0}, {0, 14}, {14, 0}}) {
    EXPECT_TRUE(white(image, grid.near(row, column, 0.3, 3.5)));  // the outline
    EXPECT_TRUE(black(image, grid.near(row, column, 1.5, 3.5)));  // the gap ring
    EXPECT_TRUE(white(image, grid.centre(row + 3, column + 3)));  // the centre square
    EXPECT_TRUE(black(image, grid.near(row, column, 6.9, 6.9)));  // the corner beyond the rounded outline
  }
  // At version 1 the zone is rows and columns 8 to 12; the tile is smaller: between them lies the plate.
  EXPECT_TRUE(black(image, grid.near(8, 10, 0.5, 0.12)));
  EXPECT_TRUE(black(image, grid.near(12, 10, 0.5, 0.88)));
  EXPECT_TRUE(white(image, grid.centre(7, 10)));
  EXPECT_TRUE(white(image, grid.centre(13, 10)));
  // The light tile with the black glyph in the middle.
  const QRgb tile = image.pixel(grid.near(10, 10, 0.5, -1.2));
  EXPECT_EQ(tile & 0xFFFFFF, 0xEAEAEAu);
  EXPECT_TRUE(black(image, grid.near(10, 10, -0.55, 0.3)));  // the glyph's left post
}

TEST(ZelkQrPainterTest, WiderCanvasDrawsInTheSquareOfItsHeightAtTheLeft) {
  const ZelkQrPainter painter(kLink);
  const QImage image = paintOn(painter, 300, 200);
  EXPECT_EQ(qAlpha(image.pixel(250, 100)), 0);
  EXPECT_EQ(qAlpha(image.pixel(199, 100)), 255);
  EXPECT_EQ(qAlpha(image.pixel(201, 100)), 0);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // the plate's rounded corner (radius 6)
}

TEST(ZelkQrPainterTest, RoundTripThroughTheDecoder) {
  for (const int side : {240, 600}) {
    const QImage image = paintOn(ZelkQrPainter(kLink), side, side);
    saveReference(image, QStringLiteral("qr_link_%1").arg(side));
    // Light modules on the black plate: read from the inverted picture.
    EXPECT_EQ(QrDecoder::decodeAsIs(image, true).value_or(QString()), kLink) << side;
    EXPECT_EQ(QrDecoder::decode(image).value_or(QString()), kLink) << side;
  }
  // Longer texts, Cyrillic included, survive the styling too.
  const QString text = QStringLiteral("zelklink://auth?code=") + QString::fromUtf8("КОД-") + QString(60, QChar('x'));
  EXPECT_EQ(QrDecoder::decode(paintOn(ZelkQrPainter(text), 700, 700)).value_or(QString()), text);
  EXPECT_FALSE(QrDecoder::decode(transparentImage(100, 100)).has_value());
  EXPECT_FALSE(QrDecoder::decode(QImage()).has_value());
}

TEST(ZelkQrPainterTest, ShortTextsAtTheSmallestVersionsReadBack) {
  // Versions 1 and 2 hold up to 7 and 14 bytes at level H: with so few modules the logo takes a
  // smaller centre, or the error correction cannot make up for it.
  EXPECT_EQ(ZelkQrPainter(QStringLiteral("7")).logoZone(), 5);
  EXPECT_EQ(ZelkQrPainter(QString(14, QChar('7'))).logoZone(), 7);
  EXPECT_EQ(ZelkQrPainter(QString(15, QChar('7'))).logoZone(), 9);
  const QString link = QStringLiteral("zelklink://auth?code=ZELK-7QX2");
  const QString token = QStringLiteral("~a.Z-09_x").repeated(4);
  saveReference(paintOn(ZelkQrPainter(token.right(7)), 420, 420), "qr_version_1");
  saveReference(paintOn(ZelkQrPainter(token.right(14)), 420, 420), "qr_version_2");
  for (int length = 1; length <= 24; ++length) {
    for (const QString& text : {QString(length, QChar('7')), link.left(length), token.right(length)}) {
      const ZelkQrPainter painter(text);
      for (const int side : {120, 420}) {
        EXPECT_EQ(QrDecoder::decode(paintOn(painter, side, side)).value_or(QString()), text)
            << length << " bytes, version " << painter.matrix().version() << ", " << side << " px";
      }
    }
  }
}

TEST(ZelkQrCodeTest, EmptyTakesNoSpaceAndTheDrawingIsKeptUntilTheTextChanges) {
  ZelkQrCode empty(QString(), 200);
  EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
  EXPECT_EQ(empty.maximumSize(), QSize(0, 0));

  QWidget window;
  window.resize(400, 400);
  auto* code = new ZelkQrCode(kLink, 240, &window);
  window.show();
  EXPECT_EQ(code->size(), QSize(240, 240));
  (void)code->grab();
  (void)code->grab();
  EXPECT_EQ(code->renders(), 1);
  code->setData(kLink);
  (void)code->grab();
  EXPECT_EQ(code->renders(), 1);
  EXPECT_FALSE(ZelkQrPainter(kLink).shouldRepaint(code->painter()));
  EXPECT_TRUE(ZelkQrPainter(QStringLiteral("other")).shouldRepaint(code->painter()));
  code->setData(QStringLiteral("zelklink://auth?code=OTHER"));
  const QImage shot = code->grab().toImage();
  EXPECT_EQ(code->renders(), 2);
  EXPECT_EQ(QrDecoder::decode(shot).value_or(QString()), QStringLiteral("zelklink://auth?code=OTHER"));
}

// The code as a window of each form factor shows it, half the shorter side, and read back from
// what the window shows.
TEST(ZelkQrCodeTest, ReferencePicturesInPhoneTabletAndDesktopWindows) {
  const struct {
    QSize size;
    const char* name;
  } windows[] = {{{393, 852}, "phone"}, {{834, 1194}, "tablet"}, {{1440, 900}, "desktop"}};
  for (const auto& w : windows) {
    QWidget window;
    window.resize(w.size);
    window.setStyleSheet(QStringLiteral("background: #1a1a1a"));
    const int side = std::min(w.size.width(), w.size.height()) / 2;
    auto* code = new ZelkQrCode(kLink, side, &window);
    code->move((w.size.width() - side) / 2, (w.size.height() - side) / 2);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(code->size(), QSize(side, side)) << w.name;
    const QImage shot = window.grab().toImage();
    saveReference(shot, QStringLiteral("qr_code_%1").arg(QLatin1String(w.name)));
    EXPECT_EQ(QrDecoder::decode(shot).value_or(QString()), kLink) << w.name;
  }
}

}  // namespace
}  // namespace zelk::ui
