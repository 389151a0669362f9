#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/shadow.h"
#include "foundation/paint/sweep_gradient.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>
#include <optional>

namespace zelk::paint {
namespace {

QImage blank(int w, int h, qreal dpr = 1.0) {
  QImage image(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

TEST(Geometry, CornerRadiusIsClampedToHalfTheShorterSide) {
  const struct {
    QSizeF size;
    double radius;
    double expected;
  } cases[] = {{{100, 40}, 10, 10}, {{100, 40}, 30, 20}, {{40, 100}, 500, 20}, {{100, 40}, -5, 0}, {{0, 40}, 5, 0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(clampCornerRadius(c.size, c.radius), c.expected) << c.radius;
  }
  // A rounded rect with an oversize radius is a stadium: its ends are semicircles.
  const QPainterPath stadium = roundedRectPath(QRectF(0, 0, 100, 40), 999);
  EXPECT_TRUE(stadium.contains(QPointF(50, 1)));
  EXPECT_FALSE(stadium.contains(QPointF(2, 2)));
  EXPECT_TRUE(stadium.contains(QPointF(1, 20)));
}

TEST(Geometry, AlignmentToPoint) {
  const QRectF rect(10, 20, 200, 100);
  const struct {
    QPointF alignment;
    QPointF point;
  } cases[] = {{{0, 0}, {110, 70}}, {{-1, -1}, {10, 20}}, {{1, 1}, {210, 120}}, {{-0.88, -5.1}, {22, -185}}};
  for (const auto& c : cases) {
    const QPointF p = alignmentToPoint(rect, c.alignment);
    EXPECT_NEAR(p.x(), c.point.x(), 1e-9);
    EXPECT_NEAR(p.y(), c.point.y(), 1e-9);
  }
}

// Ring brightness at a clockwise screen angle.
int alphaAtAngle(const QImage& image, double degrees, double radius) {
  const double a = degrees * std::numbers::pi / 180.0;
  const QPointF c(image.width() / 2.0, image.height() / 2.0);
  return image
      .pixelColor(
          QPoint(static_cast<int>(c.x() + radius * std::cos(a)), static_cast<int>(c.y() + radius * std::sin(a))))
      .alpha();
}

QImage sweepDisc(double start, double end, const QGradientStops& stops) {
  QImage image = blank(201, 201);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(sweepGradient(QPointF(100.5, 100.5), start, end, stops));
  p.drawEllipse(QRectF(0.5, 0.5, 200, 200));
  return image;
}

TEST(SweepGradient, RunsClockwiseOnScreen) {
  const QColor dim(255, 255, 255, 26), bright(255, 255, 255, 92);
  const QImage image = sweepDisc(0, 2 * std::numbers::pi,
                                 {{0, dim}, {0.125, bright}, {0.375, dim}, {0.625, bright}, {0.875, dim}, {1, dim}});
  const struct {
    double degrees;
    int alpha;
  } cases[] = {{45, 92}, {225, 92}, {135, 26}, {315, 26}, {0, 26}, {90, 59}};
  for (const auto& c : cases) {
    EXPECT_NEAR(alphaAtAngle(image, c.degrees, 80), c.alpha, 4) << c.degrees;
  }
}

TEST(SweepGradient, RangePastFullTurnIsNotWrapped) {
  // 5.72..8.86 rad: only the part below 2*pi is lit; 0.5 rad (8.78 wrapped) stays dark.
  const QColor on(255, 255, 255, 255), off(255, 255, 255, 0);
  const QImage image = sweepDisc(5.72, 8.86, {{0, off}, {0.01, on}, {0.99, on}, {1, off}});
  EXPECT_GT(alphaAtAngle(image, 6.0 * 180 / std::numbers::pi, 80), 240);
  EXPECT_EQ(alphaAtAngle(image, 0.5 * 180 / std::numbers::pi, 80), 0);
  EXPECT_EQ(alphaAtAngle(image, 3.0 * 180 / std::numbers::pi, 80), 0);
}

TEST(Layer, AntiAliasedClipAndComposition) {
  const QPainterPath circle = [] {
    QPainterPath p;
    p.addEllipse(QRectF(10, 10, 80, 80));
    return p;
  }();
  for (const qreal dpr : {1.0, 2.0}) {
    QImage target = blank(100, 100, dpr);
    {
      QPainter p(&target);
      paintClipped(p, circle, [](QPainter& q) { q.fillRect(QRectF(0, 0, 100, 100), Qt::red); });
    }
    EXPECT_EQ(target.pixelColor(QPoint(50, 50) * dpr).alpha(), 255);
    EXPECT_EQ(target.pixelColor(QPoint(12, 12) * dpr).alpha(), 0);
    // Some pixel on the rim is partly covered: the edge is anti-aliased.
    bool partial = false;
    for (int x = 0; x < 30 * dpr; ++x) {
      const int a = target.pixelColor(x, static_cast<int>(50 * dpr)).alpha();
      partial = partial || (a > 0 && a < 255);
    }
    EXPECT_TRUE(partial) << dpr;
  }

  Layer layer(QRectF(0, 0, 100, 100), 1.0);
  layer.painter().fillPath(circle, Qt::red);
  QImage blue = blank(100, 100);
  blue.fill(Qt::blue);
  layer.compose(blue, QPointF(0, 0), QPainter::CompositionMode_SourceIn);
  const QImage& inside = layer.image();
  EXPECT_EQ(inside.pixelColor(50, 50), QColor(Qt::blue));
  EXPECT_EQ(inside.pixelColor(5, 5).alpha(), 0);

  // Source-atop paints only over what is there and keeps the layer's coverage.
  Layer atop(QRectF(0, 0, 100, 100), 1.0);
  atop.painter().fillPath(circle, QColor(255, 0, 0, 128));
  atop.compose(blue, QPointF(0, 0), QPainter::CompositionMode_SourceAtop);
  EXPECT_EQ(atop.image().pixelColor(50, 50), QColor(0, 0, 255, 128));
  EXPECT_EQ(atop.image().pixelColor(5, 5).alpha(), 0);

  Layer erased(QRectF(0, 0, 100, 100), 1.0);
  erased.painter().fillRect(QRectF(0, 0, 100, 100), Qt::green);
  erased.eraseInside(circle);
  EXPECT_EQ(erased.image().pixelColor(50, 50).alpha(), 0);
  EXPECT_EQ(erased.image().pixelColor(5, 5), QColor(Qt::green));
}

TEST(Layer, PixelRatioOfAPainter) {
  QImage image = blank(10, 10, 2.0);
  QPainter p(&image);
  EXPECT_EQ(devicePixelRatioOf(p), 2.0);
  p.scale(0.9, 0.9);  // a press bounce keeps the ratio
  EXPECT_EQ(devicePixelRatioOf(p), 2.0);
  p.resetTransform();
  p.scale(1.6, 1.6);  // an enlarging transform renders finer, in quarter steps
  EXPECT_EQ(devicePixelRatioOf(p), 3.5);
}

TEST(Layer, GroupOpacityHidesOverlaps) {
  QImage target = blank(100, 50);
  {
    QPainter p(&target);
    paintWithGroupOpacity(p, QRectF(0, 0, 100, 50), 0.5, [](QPainter& q) {
      q.fillRect(QRectF(0, 0, 60, 50), Qt::white);
      q.fillRect(QRectF(40, 0, 60, 50), Qt::white);
    });
  }
  EXPECT_NEAR(target.pixelColor(20, 25).alpha(), 128, 1);
  EXPECT_EQ(target.pixelColor(50, 25).alpha(), target.pixelColor(20, 25).alpha());
}

TEST(Shadow, InsetShadowShadesTheEdgeTheOffsetUncovers) {
  // Offset down by 10, no blur: the top 10 pixels are shaded, the rest is not.
  const QImage sharp = renderInsetShadows(QSizeF(100, 60), 0, {{QColor(0, 0, 0), QPointF(0, 10), 0, 0}}, 1.0);
  EXPECT_EQ(sharp.pixelColor(50, 5).alpha(), 255);
  EXPECT_EQ(sharp.pixelColor(50, 15).alpha(), 0);
  EXPECT_EQ(sharp.pixelColor(50, 58).alpha(), 0);
  // A spread of at least half the shorter side leaves no hole: all of it is shaded.
  const QImage full = renderInsetShadows(QSizeF(100, 60), 10, {{QColor(0, 0, 0), QPointF(0, 0), 0, 30}}, 1.0);
  EXPECT_EQ(full.pixelColor(50, 30).alpha(), 255);
  EXPECT_EQ(full.pixelColor(0, 0).alpha(), 0);  // still kept inside the rounded box
  // A blurred band fades inward.
  const QImage soft = renderInsetShadows(QSizeF(100, 60), 0, {{QColor(0, 0, 0), QPointF(0, 0), 10, 5}}, 2.0);
  EXPECT_EQ(soft.size(), QSize(200, 120));
  EXPECT_GT(soft.pixelColor(100, 4).alpha(), soft.pixelColor(100, 20).alpha());
  EXPECT_LT(soft.pixelColor(100, 60).alpha(), 10);
}

TEST(Shadow, OuterShadowFallsBelowTheBox) {
  QImage target = blank(200, 200);
  {
    QPainter p(&target);
    paintOuterShadow(p, QRectF(50, 50, 100, 60), 10, {QColor(0, 0, 0, 255), QPointF(0, 20), 10, 0});
  }
  EXPECT_GT(target.pixelColor(100, 125).alpha(), 100);
  EXPECT_LT(target.pixelColor(100, 55).alpha(), target.pixelColor(100, 125).alpha());
  EXPECT_EQ(target.pixelColor(100, 195).alpha(), 0);
  EXPECT_EQ(target.pixelColor(5, 5).alpha(), 0);
}

TEST(Backdrop, GrabsThePixelsBeneath) {
  QImage scene = blank(100, 100);
  scene.fill(Qt::black);
  {
    QPainter p(&scene);
    p.fillRect(QRect(60, 60, 40, 40), Qt::white);
  }
  const ImageBackdropSource source(scene);
  const QImage grabbed = grabBackdrop(source, QRectF(50, 50, 20, 20), 2.0);
  EXPECT_EQ(grabbed.size(), QSize(40, 40));
  EXPECT_EQ(grabbed.pixelColor(5, 5), QColor(Qt::black));
  EXPECT_EQ(grabbed.pixelColor(35, 35), QColor(Qt::white));
}

// A source whose pixels can change without telling, and one that says so.
class CountingSource : public BackdropSource {
 public:
  explicit CountingSource(std::optional<quint64> generation) : generation(generation) {}
  void paintBackdrop(QPainter& painter, const QRectF& rect) const override {
    painter.fillRect(rect, Qt::black);
    painter.fillRect(QRectF(50, 0, 50, 100), colour);
  }
  [[nodiscard]] std::optional<quint64> backdropGeneration() const override { return generation; }
  std::optional<quint64> generation;
  QColor colour = Qt::white;
};

// Surfaces asking for the same blurred rectangle share one blur while the source
// says it has not changed; a new generation or an unknowing source blurs again.
TEST(Backdrop, BlurredCopiesAreSharedWhileTheSourceStays) {
  CountingSource source(1);
  const QRectF rect(30, 20, 40, 30);
  const QImage first = source.blurredBackdrop(rect, 4.0, 2.0);
  EXPECT_EQ(first.size(), QSize(80, 60));
  EXPECT_EQ(first.devicePixelRatio(), 2.0);
  EXPECT_EQ(source.blurredBackdrop(rect, 4.0, 2.0).cacheKey(), first.cacheKey());
  EXPECT_EQ(source.blurRenders(), 1);
  (void)source.blurredBackdrop(rect, 8.0, 2.0);
  EXPECT_EQ(source.blurRenders(), 2);

  // The blur reads the source past the rectangle: the edge at x = 50 is a ramp
  // centred there, dark on the left and bright on the right of the copy.
  EXPECT_LT(qRed(first.pixel(4, 30)), 20);
  EXPECT_GT(qRed(first.pixel(76, 30)), 235);
  EXPECT_NEAR(qRed(first.pixel(40, 30)), 128, 24);

  source.colour = Qt::red;
  source.generation = 2;
  const QImage changed = source.blurredBackdrop(rect, 4.0, 2.0);
  EXPECT_EQ(source.blurRenders(), 3);
  EXPECT_EQ(qGreen(changed.pixel(76, 30)), 0);

  CountingSource unknowing(std::nullopt);
  (void)unknowing.blurredBackdrop(rect, 4.0, 1.0);
  (void)unknowing.blurredBackdrop(rect, 4.0, 1.0);
  EXPECT_EQ(unknowing.blurRenders(), 2);
}

// A buffer drawn into on every frame keeps its pixels between frames while the widget shows,
// is never one another image still shares, and goes when the widget hides.
TEST(FrameBuffer, KeptBetweenFramesAndLetGoOnHide) {
  QWidget widget;
  widget.resize(40, 30);
  widget.show();
  FrameBuffer buffer(&widget);
  EXPECT_TRUE(buffer.image().isNull());
  QImage& first = buffer.reuse(QSize(40, 30), 2.0);
  first.fill(Qt::red);
  const uchar* pixels = first.constBits();
  QImage& again = buffer.reuse(QSize(40, 30), 2.0);
  EXPECT_EQ(again.constBits(), pixels) << "the same size reuses the pixels";
  EXPECT_EQ(again.devicePixelRatio(), 2.0);
  const QImage held = buffer.image();
  buffer.reuse(QSize(40, 30), 2.0).fill(Qt::blue);
  EXPECT_EQ(held.pixelColor(0, 0), QColor(Qt::red)) << "pixels another image holds are not written";
  EXPECT_EQ(buffer.reuse(QSize(20, 10), 1.0).size(), QSize(20, 10));
  EXPECT_EQ(PictureCacheBase::allBytesFor(&widget), buffer.image().sizeInBytes()) << "counted for its widget";
  PictureCacheBase::releaseAll();
  EXPECT_TRUE(buffer.image().isNull()) << "emptied with the picture caches";
  buffer.reuse(QSize(20, 10), 1.0);
  widget.hide();
  EXPECT_TRUE(buffer.image().isNull()) << "a hidden widget keeps no buffer";
  EXPECT_EQ(PictureCacheBase::allBytesFor(&widget), 0);
}

// A translucent drawing: a half-covering fill, an anti-aliased circle and a line.
void paintSample(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(2, 2, 30, 20), QColor(255, 0, 0, 128));
  p.setBrush(QColor(0, 0, 255, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(24, 18), 11.3, 9.7);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawLine(QPointF(0, 39), QPointF(47, 3));
}

QImage backdrop(int w, int h, qreal dpr) {
  QImage image = blank(w, h, dpr);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(20, 40, 60));
  g.setColorAt(1, QColor(200, 180, 90));
  p.fillRect(QRectF(0, 0, w, h), g);
  return image;
}

int worstDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y);
      const QRgb pb = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                        std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
    }
  }
  return worst;
}

// The kept picture over a backdrop looks as the drawing made straight onto it, within
// the rounding of one blend; it is painted again only for another key, size or ratio, and
// a clip of several rectangles gives the same pixels as one copy, outside it nothing.
TEST(CachedPicture, CopiesLookLikeTheDrawingAndRepaintOnlyForANewKey) {
  for (const qreal dpr : {1.0, 2.0}) {
    QImage direct = backdrop(48, 40, dpr);
    {
      QPainter p(&direct);
      paintSample(p);
    }
    CachedPicture<> picture;
    int painted = 0;
    const auto paint = [&](QPainter& p) {
      ++painted;
      paintSample(p);
    };
    QImage copied = backdrop(48, 40, dpr);
    {
      QPainter p(&copied);
      picture.draw(p, QRegion(0, 0, 48, 40), QSize(48, 40), QStringLiteral("a"), paint);
    }
    EXPECT_LE(worstDifference(direct, copied), 1) << dpr;
    EXPECT_EQ(picture.image().devicePixelRatio(), dpr);

    // Drawn in pieces through a region of several rectangles: the same pixels inside.
    const QRegion pieces = QRegion(0, 0, 20, 40) + QRegion(30, 5, 18, 10) + QRegion(30, 25, 10, 15);
    QImage pieced = backdrop(48, 40, dpr);
    const QImage untouched = pieced.copy();
    {
      QPainter p(&pieced);
      p.setClipRegion(pieces);
      picture.draw(p, pieces, QSize(48, 40), QStringLiteral("a"), paint);
    }
    EXPECT_EQ(painted, 1) << dpr;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 48; ++x) {
        const QPoint px(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
        const QImage& expected = pieces.contains(QPoint(x, y)) ? copied : untouched;
        ASSERT_EQ(pieced.pixel(px), expected.pixel(px)) << x << "," << y << " at " << dpr;
      }
    }

    QImage target = backdrop(48, 40, dpr);
    QPainter p(&target);
    picture.draw(p, QRegion(0, 0, 48, 40), QSize(48, 40), QStringLiteral("b"), paint);
    EXPECT_EQ(painted, 2);
    picture.draw(p, QRegion(0, 0, 40, 40), QSize(40, 40), QStringLiteral("b"), paint);
    EXPECT_EQ(painted, 3);
    picture.clear();
    picture.draw(p, QRegion(0, 0, 40, 40), QSize(40, 40), QStringLiteral("b"), paint);
    EXPECT_EQ(painted, 4);
    EXPECT_EQ(picture.renders(), 4);
  }
}

// A widget's kept picture goes when the widget is hidden (here, as when its window hides to the
// tray, by its parent), and is painted again at the next draw once shown; a picture drawn off
// screen (into an image) is not watched. A watched widget that goes first leaves nothing behind.
TEST(CachedPicture, GoesWhenItsWidgetIsHidden) {
  class Painted : public QWidget {
   public:
    using QWidget::QWidget;
    CachedPicture<> picture;
    int painted = 0;

   protected:
    void paintEvent(QPaintEvent* event) override {
      QPainter p(this);
      picture.draw(p, event->region(), size(), QStringLiteral("k"), [this](QPainter& layer) {
        ++painted;
        paintSample(layer);
      });
    }
  };
  // Shown, and drawn at once rather than at the next frame.
  const auto show = [](QWidget& w) {
    w.show();
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
    }
  };
  QWidget window;
  window.resize(60, 50);
  auto* child = new Painted(&window);
  child->resize(48, 40);
  show(window);
  child->repaint();
  ASSERT_EQ(child->painted, 1);
  EXPECT_FALSE(child->picture.image().isNull());
  child->repaint();
  EXPECT_EQ(child->painted, 1);

  window.hide();
  EXPECT_TRUE(child->picture.image().isNull());
  show(window);
  child->repaint();
  EXPECT_EQ(child->painted, 2);
  child->hide();
  EXPECT_TRUE(child->picture.image().isNull());

  CachedPicture<> offscreen;
  QImage target = backdrop(48, 40, 1);
  {
    QPainter p(&target);
    offscreen.draw(p, QRegion(0, 0, 48, 40), QSize(48, 40), QStringLiteral("k"), paintSample);
  }
  EXPECT_FALSE(offscreen.image().isNull());

  // The widget goes, then a picture that watched it.
  auto picture = std::make_unique<CachedPicture<>>();
  {
    auto* other = new QWidget(&window);
    class Host : public QWidget {
     public:
      explicit Host(CachedPicture<>& p, QWidget* parent) : QWidget(parent), _p(p) {}

     protected:
      void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        _p.draw(painter, event->region(), size(), QStringLiteral("h"), paintSample);
      }

     private:
      CachedPicture<>& _p;
    };
    auto* host = new Host(*picture, other);
    host->resize(10, 10);
    show(*other);
    host->repaint();
    EXPECT_FALSE(picture->image().isNull());
    delete other;
  }
  picture.reset();
}

}  // namespace
}  // namespace zelk::paint
