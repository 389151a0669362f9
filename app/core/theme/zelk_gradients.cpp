/*
 * Turns a form factor into a radial glow, the glow into a brush, and paints the brush over an
 * opaque near-black fill. Direct painting and the dithered image both take their brush from
 * glowBrush, so they agree on geometry. The container's paintEvent looks up a cached picture,
 * renders and stores it on a miss, then draws just the dirty part.
 */
#include "app/core/theme/zelk_gradients.h"

#include "foundation/paint/compact_picture.h"
#include "foundation/paint/raster/dither.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/picture_cache.h"

#include <QPaintEvent>
#include <QRadialGradient>
#include <QStackedLayout>

#include <algorithm>

namespace zelk::ui {
namespace {

// The last stop equals kBackgroundColor, so the glow fades into the fill without an edge.
QGradientStops glowStops(QRgb first, double middleStop) {
  return {
      {0.0, QColor::fromRgba(first)}, {middleStop, QColor::fromRgba(0xFF131313)}, {1.0, QColor::fromRgba(0xFF040404)}};
}

// Holds what the still picture depends on; form stands for the glow, which glowFor derives from it
// alone. A further input to the rendering needs a field here, or containers would share a wrong
// picture.
struct StillKey {
  int width;
  int height;
  qreal dpr;
  int form;
  bool operator==(const StillKey&) const = default;
};
size_t qHash(const StillKey& k, size_t seed = 0) { return qHashMulti(seed, k.width, k.height, k.dpr, k.form); }

// A few window-sized backgrounds: the gate, splash and status frames share them.
paint::PictureCache<StillKey>& stillBackgrounds() {
  static paint::PictureCache<StillKey> cache(4, 96LL * 1024 * 1024);
  return cache;
}

int& stillRenders() {
  static int count = 0;
  return count;
}

}  // namespace

// QTransform applies the last call first: pivot to the origin, squash, rotate, move back. In a 400
// x 800 box at the origin the pivot is (0, 320.32), and a point 100 below it lands near (-38.6,
// 370).
QTransform EllipticalGradientTransform::transform(const QRectF& bounds) {
  const QPointF pivot(bounds.left(), bounds.top() + kPivotY * bounds.height());
  QTransform t;
  t.translate(pivot.x(), pivot.y());
  t.rotateRadians(kRotation);
  t.scale(1.0, kScaleY);
  t.translate(-pivot.x(), -pivot.y());
  return t;
}

RadialGlow ZelkGradients::phoneGlow() { return {glowStops(0x990B0B0B, 0.45), {-1.0, -0.2}, 1.2, true}; }
RadialGlow ZelkGradients::tabletGlow() { return {glowStops(0xFF0B0B0B, 0.4499), {0.0, -0.35}, 0.7039, false}; }
RadialGlow ZelkGradients::desktopGlow() { return {glowStops(0xFF0B0B0B, 0.4499), {0.0, 0.0}, 0.7039, false}; }

RadialGlow ZelkGradients::glowFor(FormFactor form) {
  switch (form) {
    case FormFactor::Desktop:
      return desktopGlow();
    case FormFactor::Tablet:
      return tabletGlow();
    case FormFactor::Phone:
      break;
  }
  return phoneGlow();
}

QBrush ZelkGradients::glowBrush(const RadialGlow& glow, const QRectF& bounds, const QPointF& center) {
  const double radius = glow.radius * std::min(bounds.width(), bounds.height());
  QRadialGradient gradient(paint::alignmentToPoint(bounds, center), std::max(radius, 1e-6));
  gradient.setStops(glow.stops);
  gradient.setSpread(QGradient::PadSpread);
  QBrush brush(gradient);
  if (glow.elliptical) {
    // QRadialGradient describes circles, so the ellipse has to come from the brush's transform.
    brush.setTransform(EllipticalGradientTransform::transform(bounds));
  }
  return brush;
}

void ZelkGradients::paintBackground(QPainter& painter, const QRectF& bounds, const RadialGlow& glow,
                                    const QPointF& center) {
  // The phone glow's first stop has alpha 0x99, so this fill shows through it and must come first.
  painter.fillRect(bounds, QColor::fromRgba(kBackgroundColor));
  painter.fillRect(bounds, glowBrush(glow, bounds, center));
}

QImage ZelkGradients::renderBackground(const QRectF& bounds, const RadialGlow& glow, const QPointF& center, qreal dpr,
                                       std::optional<QRectF> area) {
  const QRectF painted = area.value_or(bounds);
  // Laid out from bounds, not from painted, so a larger area extends the picture without moving
  // the glow.
  const QBrush brush = glowBrush(glow, bounds, center);
  return paint::renderDithered(painted, dpr, [&](QPainter& p) {
    p.fillRect(painted, QColor::fromRgba(kBackgroundColor));
    p.fillRect(painted, brush);
  });
}

QWidget* ZelkGradients::backgroundContainer(QWidget* child, QWidget* parent) {
  return new BackgroundContainer(child, parent);
}

BackgroundContainer::BackgroundContainer(QWidget* child, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QStackedLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) {
    layout->addWidget(child);
  }
}

int BackgroundContainer::renderCount() { return stillRenders(); }

void BackgroundContainer::paintEvent(QPaintEvent* event) {
  const FormFactor form = ResponsiveScale::of(this).formFactor();
  const qreal dpr = devicePixelRatioF();
  // The size is the container's own but the form is its window's, so a small container in a
  // desktop window gets the desktop glow.
  const StillKey key{width(), height(), dpr, static_cast<int>(form)};
  std::optional<QImage> image = stillBackgrounds().find(key, this);
  if (!image) {
    const RadialGlow glow = ZelkGradients::glowFor(form);
    // Kept grey: a quarter of the memory.
    image = paint::CompactPicture(ZelkGradients::renderBackground(rect(), glow, glow.center, dpr)).image();
    stillBackgrounds().insert(key, *image, this);
    ++stillRenders();
  }
  QPainter painter(this);
  // Rounds outwards to whole device pixels: at a ratio of 1.5, x from 1 to 4 becomes 1.5 to 6, so
  // pixels 1 to 5. The intersection below drops what this adds past the picture's edge.
  const QRect dirty =
      QRectF(QPointF(event->rect().topLeft()) * dpr, QSizeF(event->rect().size()) * dpr).toAlignedRect();
  const QRect source = dirty & image->rect();
  paint::CompactPicture(*image).draw(painter, QPointF(source.topLeft()) / dpr, source);
}

}  // namespace zelk::ui
