/*
 * Checks that the shipped pictures exist, decode and take their tint, reading single pixels of
 * images painted in memory. The glyph tests go through GlyphPainter, while the shipped-picture
 * tests also load assets directly from the SVG cache and through QImageReader. The last test lays
 * everything out on one sheet and hands it to the reference image helper. The lists at the top
 * drive the loops, so a new asset is covered only once it is listed there.
 */
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"

#include <QImageReader>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <array>

namespace zelk::ui {
namespace {

using assets::AssetBundle;
using assets::SvgAssetCache;

// Kept by hand beside the Glyph enum: an enumerator missing here compiles but is left out of both
// the tint test and the sheet.
constexpr std::array kGlyphs{Glyph::Globe,  Glyph::Search,        Glyph::Plus,        Glyph::Info,
                             Glyph::Shield, Glyph::ShieldOutline, Glyph::CheckCircle, Glyph::ErrorOutline,
                             Glyph::Camera, Glyph::Close,         Glyph::Check};

// The pictures the screens name, drawn by us.
const QStringList kDrawnIcons = {
    "assets/icons/octagon_check.svg",      "assets/icons/octagon_warning.svg",   "assets/icons/crown_premium.svg",
    "assets/icons/check_feature.svg",      "assets/icons/shield_small.svg",      "assets/icons/scanner_corner.svg",
    "assets/icons/icon_logout.svg",        "assets/icons/icon_scan_devices.svg", "assets/icons/chevron_right.svg",
    "assets/icons/slider_arrow.svg",       "assets/icons/star_filled.svg",       "assets/icons/star_outline.svg",
    "assets/icons/noun-crown-7828268.svg",
};

// A bitmap asset and the exact pixel size it must decode to.
struct Raster {
  const char* key;
  QSize size;
};
const Raster kRasters[] = {
    {"assets/images/qr.webp", {512, 512}},
    {"assets/images/welcome-desktop.png", {1832, 1178}},
    {"assets/images/zelk-update.png", {288, 288}},
    {"assets/images/logo3.webp", {663, 646}},
};

// `side` is in logical units and the box fills the whole image, so side 32 at ratio 2 paints 64 by
// 64 pixels.
QImage paintGlyph(Glyph glyph, const QColor& color, int side, double dpr = 1.0) {
  QImage image = testing::transparentImage(side, side, dpr);
  QPainter painter(&image);
  GlyphPainter::paint(painter, glyph, QRectF(0, 0, side, side), color);
  return image;
}

TEST(GlyphPainterTest, EveryGlyphIsShippedAndDrawsInTheGivenColourOnly) {
  for (const Glyph glyph : kGlyphs) {
    const QString key = GlyphPainter::assetPath(glyph);
    ASSERT_TRUE(AssetBundle::exists(key)) << key.toStdString();
    const QImage image = paintGlyph(glyph, QColor(255, 0, 0), 48);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Unpremultiplying recovers the tint on partly covered edges: alpha 128 with red 128
        // becomes red 255.
        const QRgb p = qUnpremultiply(image.pixel(x, y));
        // Fainter pixels are skipped because so few alpha levels make the recovered colour coarse.
        if (qAlpha(p) > 16) {
          ++covered;
          EXPECT_GE(qRed(p), 240) << key.toStdString();
          EXPECT_LE(qGreen(p) + qBlue(p), 16) << key.toStdString();
        }
      }
    }
    // More than 40 of the 2304 pixels must be inked, so a blank picture fails. The clear corner
    // below shows that the tint kept to the glyph's coverage instead of filling the box.
    EXPECT_GT(covered, 40) << key.toStdString();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << key.toStdString();
  }
}

// A fully covered pixel takes the tint's own alpha, so 0x80 must peak near 128; the tolerance of 2
// leaves room for rounding.
TEST(GlyphPainterTest, TintAlphaAndDensity) {
  const QImage faint = paintGlyph(Glyph::Shield, QColor::fromRgba(0x80FFFFFF), 32);
  int maxAlpha = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      maxAlpha = std::max(maxAlpha, qAlpha(faint.pixel(x, y)));
    }
  }
  EXPECT_NEAR(maxAlpha, 128, 2);
  // At twice the density the picture is drawn at twice the pixels, not scaled up.
  const QImage sharp = GlyphPainter::tintedImage(GlyphPainter::assetPath(Glyph::Close), QSize(64, 64), Qt::white);
  EXPECT_EQ(sharp.size(), QSize(64, 64));
  // Side 32 at ratio 2 makes paint ask for 64 by 64 in white, the same key as the picture above.
  // It is then drawn pixel for pixel, so the centre pixels must be equal.
  const QImage onRetina = paintGlyph(Glyph::Close, Qt::white, 32, 2.0);
  EXPECT_EQ(onRetina.size(), QSize(64, 64));
  EXPECT_EQ(onRetina.pixel(32, 32), sharp.pixel(32, 32));
}

TEST(GlyphPainterTest, AMissingPictureDrawsNothing) {
  QImage image = testing::transparentImage(16, 16);
  QPainter painter(&image);
  GlyphPainter::paintTinted(painter, QStringLiteral("assets/icons/not_there.svg"), QRectF(0, 0, 16, 16), Qt::white);
  // Painting has to be finished before the image is compared. QImage equality compares contents,
  // so a single touched pixel would fail the test.
  painter.end();
  EXPECT_EQ(image, testing::transparentImage(16, 16));
}

// ASSERT ends the test at the first missing or undecodable file, where later checks would have
// nothing to work on; EXPECT lets the loop go on and report further pictures. The pixel scan stops
// at the first pixel with any alpha, enough to tell a drawing from an SVG that parses but paints
// nothing.
TEST(ShippedPicturesTest, DrawnIconsParseAndRastersDecode) {
  for (const QString& key : kDrawnIcons) {
    ASSERT_TRUE(AssetBundle::exists(key)) << key.toStdString();
    EXPECT_NE(SvgAssetCache::instance().renderer(key), nullptr) << key.toStdString();
    const QImage image = SvgAssetCache::instance().image(key, QSize(48, 48));
    bool anyInk = false;
    for (int y = 0; y < 48 && !anyInk; ++y) {
      for (int x = 0; x < 48 && !anyInk; ++x) {
        anyInk = qAlpha(image.pixel(x, y)) > 0;
      }
    }
    EXPECT_TRUE(anyInk) << key.toStdString();
  }
  // WebP needs Qt's image-formats plugin.
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("webp"));
  for (const Raster& raster : kRasters) {
    // An explicit reader is used so that a failed decode can report its error string.
    QImageReader reader(AssetBundle::filePath(QString::fromLatin1(raster.key)));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << raster.key << ": " << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), raster.size) << raster.key;
  }
}

TEST(ShippedPicturesTest, SheetOfGlyphsAndPictures) {
  QImage sheet(1000, 760, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(0xFF1A1A1A);
  QPainter painter(&sheet);
  // A light band behind the second glyph row, which is drawn in dark grey and would hardly show on
  // the dark sheet.
  painter.fillRect(QRect(0, 80, 1000, 80), 0xFFE8E8E8);
  double x = 16;
  for (const Glyph glyph : kGlyphs) {
    GlyphPainter::paint(painter, glyph, QRectF(x, 16, 48, 48), Qt::white);
    GlyphPainter::paint(painter, glyph, QRectF(x, 96, 48, 48), QColor::fromRgba(0xFF4F4F4F));
    x += 64;
  }
  // Our pictures in their own colours, then tinted as the screens tint them.
  x = 16;
  // Thirteen icons at a step of 72 start at 16, so the last ends at 16 + 864 + 56 = 936, within
  // the 1000 pixel width. A longer list needs a wider sheet or another row.
  for (const QString& key : kDrawnIcons) {
    const QImage own = SvgAssetCache::instance().image(key, QSize(56, 56));
    painter.drawImage(QPointF(x, 180), own);
    GlyphPainter::paintTinted(painter, key, QRectF(x, 250, 56, 56), QColor::fromRgba(0xFFD9D9D9));
    x += 72;
  }
  x = 16;
  for (const Raster& raster : kRasters) {
    const QImage image(AssetBundle::filePath(QString::fromLatin1(raster.key)));
    // The height follows the picture's proportions in integer arithmetic: 1832 by 1178 gives 220 *
    // 1178 / 1832 = 141. The lower bound of 1 avoids dividing by zero when a picture fails to
    // load.
    const QRectF box(x, 330, 220, 220 * image.height() / std::max(1, image.width()));
    painter.drawImage(box, image);
    x += 240;
  }
  painter.end();
  testing::saveReference(sheet, QStringLiteral("glyphs_and_pictures_sheet"));
}

}  // namespace
}  // namespace zelk::ui
