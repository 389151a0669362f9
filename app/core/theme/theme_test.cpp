/*
 * Checks the shadow, gradient and font helpers of the theme against fixed numbers and painted
 * pixels. The gradient tests build on each other: first the choice of glow by width, then the
 * geometry of the tilted ellipse, then sampled greys of a painted background, and last the
 * dithered rendering compared pixel by pixel with that painting. The container test adds resizing
 * and the sharing of rendered backgrounds, counted through renderCount(). The rendered images are
 * also saved as PNG files for viewing.
 */
#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/theme/zelk_shadows.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace zelk::ui {
namespace {

QString referenceDir() {
  const QString dir = qEnvironmentVariable("ZELK_BINARY_DIR", QDir::tempPath()) + "/reference_png";
  QDir().mkpath(dir);
  return dir;
}

// Reads the red channel alone as the grey level. toPoint() rounds to the nearest pixel, so the
// point must lie inside the image.
int grey(const QImage& image, QPointF p) { return qRed(image.pixel(p.toPoint())); }

TEST(ZelkShadows, ScaledLayers) {
  const auto shadows = ZelkShadows::scaled(ResponsiveScale(393, 852), 10);
  ASSERT_EQ(shadows.size(), 3u);
  const double offsets[] = {1, 4, 10}, blurs[] = {0, 4, 10};
  // The values are alpha first: black at 13/255, about 5 %, for two layers and 26/255, about 10 %,
  // for the widest.
  const QRgb colours[] = {0x0D000000, 0x0D000000, 0x1A000000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(shadows[i].offset.y(), offsets[i], 1e-9);
    EXPECT_EQ(shadows[i].offset.x(), 0.0);
    EXPECT_NEAR(shadows[i].blurRadius, blurs[i], 1e-9);
    EXPECT_EQ(shadows[i].spread, 0.0);
    EXPECT_EQ(shadows[i].color.rgba(), colours[i]);
  }
  // The larger window doubles the blur of the last layer, from 10 to 20.
  EXPECT_NEAR(ZelkShadows::scaled(ResponsiveScale(2880, 900), 10)[2].blurRadius, 20, 1e-9);
}

TEST(ZelkGradients, GlowByFormFactor) {
  const struct {
    double width;
    RadialGlow glow;
  } cases[] = {
      {600, ZelkGradients::phoneGlow()}, {601, ZelkGradients::tabletGlow()}, {1371, ZelkGradients::desktopGlow()}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZelkGradients::glowFor(ResponsiveScale(c.width, 900).formFactor()), c.glow) << c.width;
  }
  EXPECT_TRUE(ZelkGradients::phoneGlow().elliptical);
  EXPECT_EQ(ZelkGradients::tabletGlow().center, QPointF(0, -0.35));
}

TEST(ZelkGradients, EllipticalTransformPivotsAtTheLeftEdge) {
  const QRectF bounds(0, 0, 400, 1000);
  const QTransform t = EllipticalGradientTransform::transform(bounds);
  // The pivot lies on the left edge at 0.4004 of the height, here 400.4 of 1000, and must map to
  // itself.
  const QPointF pivot(0, 400.4);
  EXPECT_NEAR(t.map(pivot).x(), pivot.x(), 1e-9);
  EXPECT_NEAR(t.map(pivot).y(), pivot.y(), 1e-9);
  // A point to the right of the pivot turns down (clockwise on screen) by 0.66 rad.
  const QPointF right = t.map(pivot + QPointF(100, 0));
  // y grows downwards, so the point 100 to the right lands about 79.0 across and 61.3 below the
  // pivot.
  EXPECT_NEAR(right.x(), 100 * std::cos(0.66), 1e-9);
  EXPECT_NEAR(right.y() - pivot.y(), 100 * std::sin(0.66), 1e-9);
  // A point below is squashed before it is turned.
  const QPointF below = t.map(pivot + QPointF(0, 100));
  // Turning does not change a length, so the distance from the pivot shows the squash alone: 100
  // shrinks to about 62.94.
  EXPECT_NEAR(std::hypot(below.x(), below.y() - pivot.y()), 62.9396, 1e-3);
}

TEST(ZelkGradients, PaintedGlowRisesToItsMiddleStopAndFades) {
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  const QRectF bounds(0, 0, 800, 600);
  {
    // The painter lives in its own block so that it has finished with the image before pixels are
    // read.
    QPainter p(&image);
    ZelkGradients::paintBackground(p, bounds, ZelkGradients::desktopGlow(), {0, 0});
  }
  // The radius follows the shorter side: 0.7039 * 600 is about 422. The middle stop at 0.4499 of
  // it is about 190 pixels out, and is sampled once to the right and once upwards to show that
  // this glow is round.
  const double radius = 0.7039 * 600;
  EXPECT_NEAR(grey(image, {400, 300}), 0x0B, 1);
  EXPECT_NEAR(grey(image, {400 + 0.4499 * radius, 300}), 0x13, 1);
  EXPECT_NEAR(grey(image, {400, 300 - 0.4499 * radius}), 0x13, 1);
  EXPECT_NEAR(grey(image, {1, 1}), 0x04, 2);  // beyond the radius the last colour holds
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);

  QImage phone(393, 852, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&phone);
    ZelkGradients::paintBackground(p, QRectF(0, 0, 393, 852), ZelkGradients::phoneGlow(), {-1, -0.2});
  }
  // The tilted ellipse reaches further down-right than up-right of the pivot.
  const QPointF pivot(0, 0.4004 * 852);
  // Both points are 150 from the pivot, about 118 across and 92 down or up. A shape that was not
  // tilted would give them the same grey.
  const QPointF down = pivot + QPointF(150 * std::cos(0.66), 150 * std::sin(0.66));
  const QPointF up = pivot + QPointF(150 * std::cos(0.66), -150 * std::sin(0.66));
  EXPECT_NE(grey(phone, down), grey(phone, up));

  // The rendered background is the same look dithered: within a grey level of
  // the straight painting everywhere, opaque, and without its rings.
  const struct {
    const char* name;
    const QImage& plain;
    RadialGlow glow;
  } rendered[] = {{"background_desktop", image, ZelkGradients::desktopGlow()},
                  {"background_phone", phone, ZelkGradients::phoneGlow()}};
  for (const auto& r : rendered) {
    const QImage dithered =
        ZelkGradients::renderBackground(QRectF(QPointF(0, 0), QSizeF(r.plain.size())), r.glow, r.glow.center, 1.0);
    ASSERT_EQ(dithered.size(), r.plain.size());
    EXPECT_FALSE(dithered.hasAlphaChannel());
    int worst = 0, mixed = 0;
    for (int y = 0; y < dithered.height(); ++y) {
      for (int x = 0; x < dithered.width(); ++x) {
        // Plain and dithered pixels are compared in green; worst keeps the largest gap and mixed
        // counts the pixels that differ at all.
        const int d = std::abs(qGreen(dithered.pixel(x, y)) - qGreen(r.plain.pixel(x, y)));
        worst = std::max(worst, d);
        mixed += d != 0;
      }
    }
    EXPECT_LE(worst, 1) << r.name;
    // For 800 x 600 more than 48000 pixels must differ, which a second plain painting would not
    // reach.
    EXPECT_GT(mixed, dithered.width() * dithered.height() / 10) << r.name;  // a ring edge became a mix
    dithered.save(referenceDir() + "/" + r.name + ".png");
  }
}

TEST(ZelkGradients, BackgroundContainerFollowsTheWindow) {
  QWidget window;
  // Made without a parent; the container adopts it, and the window on the stack deletes both.
  auto* child = new QWidget();
  QWidget* container = ZelkGradients::backgroundContainer(child, &window);
  window.resize(1440, 900);
  container->resize(1440, 900);
  EXPECT_EQ(child->parentWidget(), container);
  const QImage shot = container->grab().toImage();
  EXPECT_NEAR(qRed(shot.pixel(720, 450)), 0x0B, 1);  // the desktop glow is centred
  window.resize(393, 852);
  // The container is in no layout here, so window and container are resized separately.
  container->resize(393, 852);
  const QImage phone = container->grab().toImage();
  EXPECT_NE(qRed(phone.pixel(196, 426)), 0x0B);

  // Rendered once per size and form factor, and shared between containers.
  const int renders = BackgroundContainer::renderCount();
  (void)container->grab();
  QWidget other;
  other.resize(393, 852);
  QWidget* second = ZelkGradients::backgroundContainer(new QWidget(), &other);
  second->resize(393, 852);
  (void)second->grab();
  EXPECT_EQ(BackgroundContainer::renderCount(), renders);
  // One pixel more in width is a new size and costs exactly one further rendering.
  second->resize(394, 852);
  (void)second->grab();
  EXPECT_EQ(BackgroundContainer::renderCount(), renders + 1);
}

TEST(ZelkFonts, RegistersTheInstalledFamilies) {
  QTemporaryDir empty;
  // An empty folder and one that does not exist both give an empty list, not an error.
  EXPECT_TRUE(ZelkFonts::registerFonts({empty.path(), empty.path() + "/missing"}).isEmpty());
  const QStringList families = ZelkFonts::registerFonts();
  if (families.isEmpty()) {
    GTEST_SKIP() << "the font packages are not installed here";
  }
  EXPECT_TRUE(families.contains(ZelkFonts::kInter)) << families.join(",").toStdString();
  EXPECT_TRUE(families.contains(ZelkFonts::kRaleway)) << families.join(",").toStdString();
  EXPECT_TRUE(QFontDatabase::families().contains(ZelkFonts::kRaleway));
  ZelkFonts::applyThemeFamily();
  EXPECT_EQ(QGuiApplication::font().family(), ZelkFonts::kRaleway);
  // font() returns the family that was asked for, while QFontInfo returns the one really matched,
  // so this line would catch a silent substitute.
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), ZelkFonts::kRaleway);
}

}  // namespace
}  // namespace zelk::ui
