/*
 * Checks the size of the word mark's box, the colours of its drawn pixels, and the two raster
 * logos read from the asset bundle. The colour test draws the logo twice through render(), once
 * plain and once tinted, onto a transparent image, so a pixel's alpha tells letter from
 * background. The raster test reads finished image files and does not touch the widget.
 */
#include "app/core/widgets/text/app_header.h"

#include "foundation/assets/asset_bundle.h"
#include "app/core/widgets/reference_images.h"

#include <QImageReader>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

using zelk::ui::testing::overBlack;
using zelk::ui::testing::saveReference;
using zelk::ui::testing::transparentImage;

// DrawChildren without DrawWindowBackground keeps the widget's own background out of the image, so
// undrawn pixels stay transparent.
QImage render(double height, std::optional<QColor> tint, qreal dpr = 2) {
  AppLogo logo(height, tint);
  QImage image = transparentImage(logo.width(), logo.height(), dpr);
  logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(AppLogoTest, BoxFollowsTheHeight) {
  AppLogo logo(20);
  EXPECT_NEAR(logo.logoSize().width(), 105.558, 1e-3);
  // 20 times 5.2779 is 105.558, which the hint turns into 106 whole pixels.
  EXPECT_EQ(logo.sizeHint(), QSize(106, 20));
  logo.setLogoHeight(AppLogoDesign::kHeaderHeight * 2);
  EXPECT_NEAR(logo.logoSize().height(), 42.0348, 1e-9);
  ASSERT_NE(AppLogoPainter::picture(), nullptr);
  // The picture fills its box: its own proportions are the box's.
  const QSizeF view = AppLogoPainter::picture()->viewBoxF().size();
  EXPECT_NEAR(view.width() / view.height(), AppLogoDesign::kAspect, 1e-4);
}

TEST(AppLogoTest, OwnColoursOrTheTintOnEveryDrawnPixel) {
  const QImage own = render(40, std::nullopt);
  const QImage tinted = render(40, QColor::fromRgba(AppLogoDesign::kTint));
  saveReference(overBlack(own), "logo_own_colours");
  saveReference(overBlack(tinted), "logo_tinted");

  // With no opaque pixel these start values remain, and both grey checks below fail instead of
  // passing on a blank picture.
  int drawn = 0, offTint = 0, minGrey = 255, maxGrey = 0;
  for (int y = 0; y < own.height(); ++y) {
    for (int x = 0; x < own.width(); ++x) {
      const QRgb t = tinted.pixel(x, y);
      // Antialiased edges are partly transparent and rounding can shift their colour, so only
      // opaque pixels are judged.
      if (qAlpha(t) == 255) {
        ++drawn;
        offTint += qRed(t) != 0xC1 || qGreen(t) != 0xC1 || qBlue(t) != 0xC1;
      }
      const QRgb o = own.pixel(x, y);
      if (qAlpha(o) == 255) {
        minGrey = std::min(minGrey, qGray(o));
        maxGrey = std::max(maxGrey, qGray(o));
      }
    }
  }
  EXPECT_GT(drawn, own.width() * own.height() / 5);
  EXPECT_EQ(offTint, 0);
  // Untinted, the picture's own fade from white at the top to grey at the bottom.
  EXPECT_GT(maxGrey, 240);
  EXPECT_LT(minGrey, 200);
  // Nothing is drawn outside the letters: the gap between the first two is clear.
  EXPECT_EQ(qAlpha(own.pixel(static_cast<int>(130.0 / 527.79 * own.width()), own.height() / 2)), 0);
}

TEST(AppLogoTest, RasterLogosAreMadeAtBuildTime) {
  const struct {
    const char* path;
    int side;
  } files[] = {{"assets/images/logo-desktop.png", 256}, {"assets/images/main_logo.webp", 512}};
  for (const auto& file : files) {
    QImageReader reader(assets::AssetBundle::filePath(QString::fromLatin1(file.path)));
    const QImage image = reader.read();
    // Stops here on a failed read, since the pixel checks need a real image.
    ASSERT_FALSE(image.isNull()) << file.path << ": " << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(file.side, file.side));
    EXPECT_TRUE(image.hasAlphaChannel());
    // The mark in the middle, clear corners.
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    // For a side of 256 this is (128, 140), a little below the centre.
    EXPECT_EQ(qAlpha(image.pixel(file.side / 2, file.side * 11 / 20)), 255);
    saveReference(overBlack(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
                  QString::fromLatin1(file.path).section('/', -1).replace('.', '_'));
  }
}

}  // namespace
}  // namespace zelk::ui
