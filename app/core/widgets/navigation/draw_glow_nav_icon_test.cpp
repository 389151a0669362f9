#include "app/core/widgets/navigation/draw_glow_nav_icon.h"

#include "app/core/widgets/navigation/draw_glow_painter.h"
#include "testing/support/moving_backdrop.h"
#include "app/core/widgets/navigation/nav_icon_table.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/paint/svg_path_parser.h"
#include "foundation/time/virtual_clock.h"

#include <QFile>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using zelk::ui::testing::saveReference;
using zelk::ui::testing::transparentImage;

QString sourcePath(const QString& relative) { return qEnvironmentVariable("ZELK_SOURCE_DIR") + "/" + relative; }

struct SvgFile {
  QString viewBox;
  std::vector<std::pair<QString, double>> strokes;  // path data and stroke width
};

SvgFile readSvg(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  SvgFile svg;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    if (xml.name() == u"svg") {
      svg.viewBox = xml.attributes().value("viewBox").toString();
    } else if (xml.name() == u"path") {
      svg.strokes.emplace_back(xml.attributes().value("d").toString(),
                               xml.attributes().value("stroke-width").toDouble());
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString();
  return svg;
}

// Share of pixels covered in one image but not the other, of those covered in either.
double coverageMismatch(const QImage& a, const QImage& b) {
  int either = 0, one = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const bool inA = qAlpha(a.pixel(x, y)) > 127;
      const bool inB = qAlpha(b.pixel(x, y)) > 127;
      either += inA || inB;
      one += inA != inB;
    }
  }
  return either ? static_cast<double>(one) / either : 1.0;
}

QImage drawn(const QString& asset, double progress, int side, std::optional<QRectF> glowBounds = std::nullopt) {
  QImage image = transparentImage(side, side);
  QPainter p(&image);
  const auto icon = ParsedNavIcon::of(asset);
  DrawGlowPainter painter(icon, progress);
  if (glowBounds) {
    painter.paint(p, QSizeF(side, side), *glowBounds);
  } else {
    painter.paint(p, QSizeF(side, side));
  }
  return image;
}

TEST(NavIconTableTest, EveryEntryTracesTheAssetOfItsName) {
  ASSERT_EQ(NavIconTable::entries().size(), 5u);
  for (const auto& [asset, def] : NavIconTable::entries()) {
    SCOPED_TRACE(asset.toStdString());
    const SvgFile svg = readSvg(sourcePath(asset));
    EXPECT_EQ(svg.viewBox, QStringLiteral("%1 %2 %3 %4")
                               .arg(def.viewBox.x)
                               .arg(def.viewBox.y)
                               .arg(def.viewBox.width)
                               .arg(def.viewBox.height));
    ASSERT_EQ(svg.strokes.size(), def.paths.size());
    for (std::size_t i = 0; i < def.paths.size(); ++i) {
      EXPECT_EQ(svg.strokes[i].first, def.paths[i].data);
      EXPECT_EQ(svg.strokes[i].second, def.paths[i].strokeWidth);
      EXPECT_EQ(def.paths[i].style, SvgIconDef::Style::Stroke);
    }
    // The fully drawn icon covers what the picture covers.
    const int side = 96;
    QImage picture = transparentImage(side, side);
    {
      QPainter p(&picture);
      QSvgRenderer renderer(sourcePath(asset));
      ASSERT_TRUE(renderer.isValid());
      renderer.render(&p, QRectF(0, 0, side, side));
    }
    EXPECT_LT(coverageMismatch(picture, drawn(asset, 1.0, side)), 0.05);
  }
  // The two rows the design fixes.
  const SvgIconDef* home = NavIconTable::find(NavIconTable::kHome);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->paths.size(), 1u);
  EXPECT_EQ(home->paths[0].strokeWidth, 1.5);
  EXPECT_EQ(home->viewBox.width, 24);
  const SvgIconDef* servers = NavIconTable::find(NavIconTable::kServers);
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->paths.size(), 1u);
  EXPECT_EQ(servers->paths[0].strokeWidth, 1.55345);
  EXPECT_EQ(servers->viewBox.width, 20);
  EXPECT_EQ(NavIconTable::find(QStringLiteral("assets/icons/missing.svg")), nullptr);
}

TEST(NavIconTableTest, IconsAreParsedOnceAndMeasured) {
  const auto home = ParsedNavIcon::of(NavIconTable::kHome);
  ASSERT_TRUE(home);
  EXPECT_EQ(ParsedNavIcon::of(NavIconTable::kHome), home);  // the same parse, shared
  ASSERT_EQ(home->contours.size(), 1u);
  ASSERT_EQ(home->contours[0].size(), 1u);
  EXPECT_NEAR(home->contours[0][0].length(), 72.699, 2e-3);
  // The globe: its outline, the meridians' ellipse and the parallel.
  const auto globe = ParsedNavIcon::of(NavIconTable::kServers);
  ASSERT_TRUE(globe);
  EXPECT_EQ(globe->contours[0].size(), 3u);
  for (const auto& [asset, def] : NavIconTable::entries()) {
    const auto icon = ParsedNavIcon::of(asset);
    for (const QPainterPath& path : icon->paths) {
      EXPECT_FALSE(path.isEmpty()) << asset.toStdString();
    }
  }
  EXPECT_EQ(ParsedNavIcon::of(QStringLiteral("assets/icons/missing.svg")), nullptr);
}

TEST(DrawGlowPainterTest, GlowFactorFadesOverTheLastFifth) {
  for (const auto& [progress, glow] : std::vector<std::pair<double, double>>{
           {0, 1}, {0.5, 1}, {0.79, 1}, {0.8, 1}, {0.9, 0.5}, {0.95, 0.25}, {1, 0}, {1.2, 0}}) {
    EXPECT_NEAR(DrawGlowPainter::glowFactor(progress), glow, 1e-9) << progress;
  }
}

TEST(DrawGlowPainterTest, DimOutlineSolidDrawingAndAGlowingTip) {
  // The parallel of the globe runs straight across the middle: y = 10 of 20, x 1.8..18.2.
  const int side = 200;  // 10 pixels per view-box unit
  const double y = 100;
  auto alphaAt = [](const QImage& image, double x, double yy = 100) { return qAlpha(image.pixel(int(x), int(yy))); };

  // Idle: the whole outline at 45 %.
  const QImage idle = drawn(NavIconTable::kServers, 0.0, side);
  EXPECT_NEAR(alphaAt(idle, 100), 0.45 * 255, 3);
  EXPECT_NEAR(alphaAt(idle, 170), 0.45 * 255, 3);
  EXPECT_EQ(alphaAt(idle, 100, y + 20), 0);  // nothing beside the stroke

  // Fully drawn: solid, and no glow beside the stroke.
  const QImage full = drawn(NavIconTable::kServers, 1.0, side);
  EXPECT_EQ(alphaAt(full, 100), 255);
  EXPECT_EQ(alphaAt(full, 170), 255);
  EXPECT_EQ(alphaAt(full, 100, y + 20), 0);

  // Half way: the parallel is drawn from its start (x 18) to its middle; the tip glows wide and
  // soft around the end of the drawn part, the rest shows the dim outline.
  const QImage half = drawn(NavIconTable::kServers, 0.5, side);
  saveReference(testing::overBlack(half), "draw_glow_servers_half");
  EXPECT_EQ(alphaAt(half, 30), 255);                // drawn
  EXPECT_NEAR(alphaAt(half, 170), 0.45 * 255, 10);  // still dim, under the tip's faint glow
  EXPECT_GT(alphaAt(half, 100, y + 20), 20);        // the tip's glow, 2 units beside the line
  // Past 0.8 the glow fades: at 0.9 it is half as strong as at 0.8.
  const QImage late = drawn(NavIconTable::kServers, 0.8, side);
  const QImage later = drawn(NavIconTable::kServers, 0.9, side);
  const double x = 18 + 0.9 * 164;  // near both tips of the parallel
  EXPECT_GT(alphaAt(late, x, y + 30), alphaAt(later, x, y + 30));
}

TEST(DrawGlowPainterTest, TheTipsGlowStaysInsideItsBounds) {
  // A 100-pixel icon in the middle of a 400-pixel image; the glow (sigma 4 units, about 17
  // pixels, reaching three times that) may spread 20 pixels beyond the icon's square.
  const QRectF bounds(-20, -20, 140, 140);
  auto render = [&](const QRectF& glowBounds) {
    QImage image = transparentImage(400, 400);
    QPainter p(&image);
    p.translate(150, 150);
    DrawGlowPainter(ParsedNavIcon::of(NavIconTable::kHome), 0.5).paint(p, QSizeF(100, 100), glowBounds);
    return image;
  };
  const QImage bounded = render(bounds);
  const QImage noGlow = render(QRectF(1000, 1000, 1, 1));
  const QImage unbounded = render(QRectF(-150, -150, 400, 400));
  int differentOutside = 0, differentInside = 0, spreadsFurther = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) {
      const bool inside = bounds.translated(150, 150).contains(x + 0.5, y + 0.5);
      const bool differs = bounded.pixel(x, y) != noGlow.pixel(x, y);
      (inside ? differentInside : differentOutside) += differs;
      spreadsFurther += !inside && unbounded.pixel(x, y) != noGlow.pixel(x, y);
    }
  }
  EXPECT_EQ(differentOutside, 0);
  EXPECT_GT(differentInside, 500);
  EXPECT_GT(spreadsFurther, 0);  // the bounds did cut something off
}

TEST(DrawGlowPainterTest, FillPathsBrightenWithTheProgress) {
  auto icon = std::make_shared<ParsedNavIcon>();
  icon->def.viewBox = {0, 0, 10, 10};
  icon->def.paths.push_back({QStringLiteral("M2 2H8V8H2Z"), SvgIconDef::Style::Fill, 0});
  icon->paths.push_back(*paint::SvgPathParser::parse(icon->def.paths[0].data));
  icon->contours.push_back(paint::PathMetrics::measure(icon->paths[0]));
  for (const auto& [progress, alpha] :
       std::vector<std::pair<double, double>>{{0, 0.45}, {0.5, 0.725}, {1, 1}, {-0.1, 0.45}}) {
    QImage image = transparentImage(50, 50);
    QPainter p(&image);
    DrawGlowPainter(icon, progress).paint(p, QSizeF(50, 50));
    p.end();
    EXPECT_NEAR(qAlpha(image.pixel(25, 25)), alpha * 255, 2) << progress;
  }
}

TEST(DrawGlowPainterTest, ViewBoxIsFittedAndCentred) {
  // A 20-unit box in a 44 by 24 size: scale 1.2, centred horizontally.
  const QTransform t = DrawGlowPainter::viewBoxTransform({0, 0, 20, 20}, QSizeF(44, 24));
  EXPECT_DOUBLE_EQ(t.m11(), 1.2);
  EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(10, 0));
  EXPECT_EQ(t.map(QPointF(20, 20)), QPointF(34, 24));
  const QTransform shifted = DrawGlowPainter::viewBoxTransform({-2, 4, 10, 10}, QSizeF(20, 20));
  EXPECT_EQ(shifted.map(QPointF(-2, 4)), QPointF(0, 0));
}

class DrawGlowNavIconTest : public ::testing::Test {
 protected:
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
};

// A drawn icon's glow is a blur: frames where only the background beneath moved copy its
// picture; every step of the drawing, in or out, draws it again.
TEST_F(DrawGlowNavIconTest, FramesWhereOnlyTheBackgroundMovedCopyThePicture) {
  ui::testing::MovingBackdrop backdrop;
  backdrop.resize(120, 80);
  auto* icon = new DrawGlowNavIcon(NavIconTable::kHome, true, 24, &backdrop, {}, scheduler);
  icon->setGeometry(40, 20, 48, 48);
  backdrop.show();
  const QImage first = backdrop.moveTo(0);
  EXPECT_EQ(icon->pictureRenders(), 1);
  for (int shift = 1; shift <= 5; ++shift) {
    (void)backdrop.moveTo(shift * 30);
  }
  EXPECT_EQ(icon->pictureRenders(), 1);
  // Over the same background the copied picture shows what the first frame drew.
  EXPECT_EQ(backdrop.moveTo(0), first);

  icon->setSelected(false);
  int renders = icon->pictureRenders();
  for (int step = 0; step < 3; ++step) {
    clock.advance(100ms);
    (void)backdrop.moveTo(0);
    EXPECT_GT(icon->pictureRenders(), renders);
    renders = icon->pictureRenders();
  }
  clock.advance(100ms);
  const QImage retracted = backdrop.moveTo(0);
  EXPECT_NE(retracted.copy(icon->geometry()), first.copy(icon->geometry()));
  renders = icon->pictureRenders();
  icon->setIconSize(30);
  (void)backdrop.moveTo(0);
  EXPECT_EQ(icon->pictureRenders(), renders + 1);
}

TEST_F(DrawGlowNavIconTest, DrawsInOnSelectAndRetractsOnDeselect) {
  DrawGlowNavIcon icon(NavIconTable::kHome, false, 24, nullptr, {}, scheduler);
  EXPECT_EQ(icon.progress(), 0.0);
  icon.setSelected(true);
  clock.advance(250ms);
  // Ease-out-cubic half way through the 500 ms.
  EXPECT_NEAR(icon.progress(), anim::curves::easeOutCubic().transform(0.5), 0.04);
  clock.advance(300ms);
  EXPECT_EQ(icon.progress(), 1.0);
  EXPECT_FALSE(icon.controller().isAnimating());

  icon.setSelected(false);
  clock.advance(150ms);
  // Ease-in-cubic half way through the 300 ms.
  EXPECT_NEAR(icon.progress(), anim::curves::easeInCubic().transform(0.5), 0.04);
  clock.advance(200ms);
  EXPECT_EQ(icon.progress(), 0.0);
}

TEST_F(DrawGlowNavIconTest, ADeselectMidDrawReversesFromWhereItStands) {
  DrawGlowNavIcon icon(NavIconTable::kHome, false, 24, nullptr, {}, scheduler);
  icon.setSelected(true);
  clock.advance(208ms);
  const double before = icon.progress();
  const double controllerBefore = icon.controller().value();
  icon.setSelected(false);
  // No jump: the same curve carries on, now backwards.
  EXPECT_DOUBLE_EQ(icon.progress(), before);
  clock.advance(16ms);
  EXPECT_LT(icon.progress(), before);
  EXPECT_GT(icon.progress(), before - 0.2);
  // The way back takes the draw-out time for the part already drawn.
  clock.advance(std::chrono::milliseconds(static_cast<int>(300 * controllerBefore) - 16 + 20));
  EXPECT_EQ(icon.progress(), 0.0);
}

TEST_F(DrawGlowNavIconTest, AReselectMidRetractRestartsFromNothing) {
  DrawGlowNavIcon icon(NavIconTable::kHome, true, 24, nullptr, {}, scheduler);
  EXPECT_EQ(icon.progress(), 1.0);  // created selected: drawn, without animating
  EXPECT_FALSE(icon.controller().isAnimating());
  icon.setSelected(false);
  clock.advance(100ms);
  EXPECT_GT(icon.progress(), 0.3);
  icon.setSelected(true);
  EXPECT_EQ(icon.progress(), 0.0);
  clock.advance(600ms);
  EXPECT_EQ(icon.progress(), 1.0);
}

TEST_F(DrawGlowNavIconTest, AnIconWithoutADrawingIsAnEmptyBox) {
  DrawGlowNavIcon icon(QStringLiteral("assets/icons/unknown.svg"), true, 22, nullptr, {}, scheduler);
  EXPECT_FALSE(icon.hasDrawing());
  EXPECT_EQ(icon.sizeHint(), QSize(22, 22));
  icon.resize(44, 44);
  const QImage image = icon.grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    }
  }
  // Changing the asset picks up the new drawing.
  icon.setIconAsset(NavIconTable::kSettings);
  EXPECT_TRUE(icon.hasDrawing());
}

TEST_F(DrawGlowNavIconTest, PlacedOnAFractionalBoxTheIconIsCentredExactly) {
  QWidget parent;
  parent.resize(100, 100);
  DrawGlowNavIcon icon(NavIconTable::kHome, true, 24, &parent, {}, scheduler);
  icon.setIconBox(QRectF(10.5, 20.25, 44, 44));
  EXPECT_EQ(icon.geometry(), QRect(10, 20, 45, 45));
  const QRectF square = icon.iconRect().translated(icon.pos());
  EXPECT_DOUBLE_EQ(square.center().x(), 32.5);
  EXPECT_DOUBLE_EQ(square.center().y(), 42.25);
  EXPECT_DOUBLE_EQ(square.width(), 24);
}

}  // namespace
}  // namespace zelk::ui
