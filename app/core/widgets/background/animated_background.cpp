#include "app/core/widgets/background/animated_background.h"

#include "foundation/animation/step_grid.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/straight_target.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::ui {
namespace {

// The glow's transform, whose linear part turns the centre's moves into the
// picture's moves.
QTransform glowTransform(const AnimatedBackgroundConfig& c, const QRectF& bounds) {
  return c.glow.elliptical ? EllipticalGradientTransform::transform(bounds) : QTransform();
}

// Device pixels of a logical length, as the backing store counts them.
int devicePx(double logical, qreal dpr) { return static_cast<int>(std::ceil(logical * dpr - 1e-9)); }

// The device pixels that cover a logical rectangle.
QRect deviceRect(const QRectF& logical, qreal dpr) {
  return QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect();
}

}  // namespace

AnimatedBackgroundConfig AnimatedBackgroundConfig::mobile() {
  return {time::Duration(12000), 0.15, 0.1, -1.0, -0.2, ZelkGradients::phoneGlow()};
}

AnimatedBackgroundConfig AnimatedBackgroundConfig::tablet() {
  return {time::Duration(12000), 0.12, 0.08, 0.0, -0.35, ZelkGradients::tabletGlow()};
}

AnimatedBackgroundConfig AnimatedBackgroundConfig::desktop() {
  return {time::Duration(12000), 0.12, 0.08, 0.0, 0.0, ZelkGradients::desktopGlow()};
}

AnimatedBackgroundConfig AnimatedBackgroundConfig::forFormFactor(FormFactor form) {
  switch (form) {
    case FormFactor::Desktop:
      return desktop();
    case FormFactor::Tablet:
      return tablet();
    case FormFactor::Phone:
      break;
  }
  return mobile();
}

QPointF AnimatedBackgroundPainter::centerAt(const AnimatedBackgroundConfig& c, double t) {
  const double a = 2 * std::numbers::pi * t;
  return {c.centerX + std::cos(a) * c.orbitX, c.centerY + std::sin(a) * c.orbitY};
}

void AnimatedBackgroundPainter::paint(QPainter& painter, const QRectF& bounds, const AnimatedBackgroundConfig& c,
                                      double t) {
  // The elliptical transform pivots on the box, not on the moving centre.
  ZelkGradients::paintBackground(painter, bounds, c.glow, centerAt(c, t));
}

AnimatedZelkBackground::AnimatedZelkBackground(AnimatedBackgroundConfig config, QWidget* child, QWidget* parent,
                                               anim::FrameScheduler& scheduler, anim::AppLifecycle& lifecycle,
                                               time::Clock& clock)
    : QWidget(parent),
      _config(std::move(config)),
      _scheduler(scheduler),
      _controller(_config.duration, scheduler),
      _looping(this, {&_controller}, {}, lifecycle, clock) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QStackedLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) {
    layout->addWidget(child);
  }
  _repaint = _controller.addListener([this](double t) { _onTick(t); });
  _looping.startLooping();
}

QPoint AnimatedZelkBackground::_offsetPx(double t) const {
  const QRectF bounds(rect());
  const QTransform transform = glowTransform(_config, bounds);
  const QPointF middle = paint::alignmentToPoint(bounds, {_config.centerX, _config.centerY});
  const QPointF now = paint::alignmentToPoint(bounds, AnimatedBackgroundPainter::centerAt(_config, t));
  return ((transform.map(now) - transform.map(middle)) * devicePixelRatioF()).toPoint();
}

int AnimatedZelkBackground::orbitSteps() const {
  const auto steps = _config.duration.count() * kStepsPerSecond / 1000;
  return static_cast<int>(std::max<long long>(1, steps));
}

QPoint AnimatedZelkBackground::_shownOffset() const { return _paintedOffset.value_or(_offsetPx(_shown)); }

void AnimatedZelkBackground::_ensureTile() const {
  const qreal dpr = devicePixelRatioF();
  const QSize windowPx(devicePx(width(), dpr), devicePx(height(), dpr));
  if (!_tile.isNull() && windowPx == _tileWindowPx && dpr == _tileDpr) {
    return;
  }
  // The orbit's reach in device pixels on each axis, through the glow's transform.
  const QRectF bounds(rect());
  const QTransform t = glowTransform(_config, bounds);
  const double ax = _config.orbitX * bounds.width() / 2;
  const double ay = _config.orbitY * bounds.height() / 2;
  const QPoint margin(static_cast<int>(std::ceil(std::hypot(t.m11() * ax, t.m21() * ay) * dpr)) + 1,
                      static_cast<int>(std::ceil(std::hypot(t.m12() * ax, t.m22() * ay) * dpr)) + 1);
  const QRectF area(-margin.x() / dpr, -margin.y() / dpr, (windowPx.width() + 2 * margin.x()) / dpr,
                    (windowPx.height() + 2 * margin.y()) / dpr);
  _tile = paint::CompactPicture(
      ZelkGradients::renderBackground(bounds, _config.glow, {_config.centerX, _config.centerY}, dpr, area));
  _tileWindowPx = windowPx;
  _tileDpr = dpr;
  _tileMargin = margin;
  _blurredTiles.clear();
  ++_tileRenders;
  ++_generation;
}

QPoint AnimatedZelkBackground::_tileOrigin(QPoint offset) const { return _tileMargin - offset; }

void AnimatedZelkBackground::_onTick(double t) {
  // The place moves once per step of the grid (within a step each tick works it out the same,
  // give or take rounding).
  const long long step = anim::StepGrid::stepAt(_scheduler.now(), kStepsPerSecond);
  if (step == _shownStep) {
    return;
  }
  _shownStep = step;
  const double shown = _controller.isAnimating()
                           ? anim::StepGrid::valueAtStep(t, _config.duration, _scheduler.now(), kStepsPerSecond)
                           : t;
  _shown = shown;
  if (_paintedOffset && _offsetPx(shown) != *_paintedOffset) {
    update();
  }
}

void AnimatedZelkBackground::paintBackdrop(QPainter& painter, const QRectF& rect) const {
  _ensureTile();
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  const QPoint origin = _tileOrigin(_shownOffset());
  // A pixel more on each side for painters that are not on whole device pixels.
  const QRect source = deviceRect(rect, _tileDpr).adjusted(-1, -1, 1, 1).translated(origin);
  _tile.draw(painter, QPointF(source.topLeft() - origin) / _tileDpr, source);
  painter.restore();
}

QImage AnimatedZelkBackground::blurredBackdrop(const QRectF& rect, double sigma, qreal dpr) const {
  QImage out;
  blurredBackdropInto(out, rect, sigma, dpr);
  return out;
}

paint::CompactPicture AnimatedZelkBackground::_blurredTile(double sigma) const {
  std::optional<QImage> kept = _blurredTiles.find(sigma);
  if (!kept) {
    kept = _tile.blurred(sigma, paint::BlurEdge::Clamp).image();
    _blurredTiles.insert(sigma, *kept);
    countBlurRender();
  }
  return paint::CompactPicture(*kept);
}

void AnimatedZelkBackground::blurredBackdropInto(QImage& into, const QRectF& rect, double sigma, qreal dpr) const {
  const std::optional<BlurredPicture> blurred = blurredPicture(rect, sigma, dpr);
  if (!blurred) {
    into = BackdropSource::blurredBackdrop(rect, sigma, dpr);
    return;
  }
  blurred->picture.copyInto(into, QRect(blurred->at, QSize(devicePx(rect.width(), dpr), devicePx(rect.height(), dpr))),
                            dpr);
}

std::optional<paint::BackdropSource::BlurredPicture> AnimatedZelkBackground::blurredPicture(const QRectF& rect,
                                                                                            double sigma,
                                                                                            qreal dpr) const {
  _ensureTile();
  if (dpr != _tileDpr) {
    return std::nullopt;
  }
  return BlurredPicture{_blurredTile(sigma), _tileOrigin(_shownOffset()) + (rect.topLeft() * dpr).toPoint()};
}

void AnimatedZelkBackground::hideEvent(QHideEvent* event) {
  _tile = {};
  _blurredTiles.clear();
  QWidget::hideEvent(event);
}

void AnimatedZelkBackground::paintEvent(QPaintEvent* event) {
  _ensureTile();
  const QPoint offset = _offsetPx(_shown);
  if (offset != _paintedOffset) {
    _paintedOffset = offset;
    ++_generation;
  }
  QPainter painter(this);
  // A straight copy: the picture is at the window's own ratio and whole pixels, drawn one
  // rectangle of the dirty region at a time so that each is a plain blend.
  const QPoint origin = _tileOrigin(offset);
  const QRect window(QPoint(0, 0), _tileWindowPx);
  // Painting into an image (the window's backing store, a grab) at the tile's own ratio and on
  // whole device pixels, the opaque tile is written straight into its pixels: nothing lies
  // beneath the background, and Qt's way is to widen it into a strip and copy that. The region
  // is worked out once, in device pixels: a step of the radar dirties it in many thin bands.
  if (const auto straight = paint::StraightTarget::of(painter, _tileDpr);
      straight && _tile.writesOpaqueInto(straight->image())) {
    const QPoint shift = straight->origin();
    _shades.begin(*this, *straight, _tileDpr);
    for (const QRect& piece : straight->covering(event->region()) & window.translated(shift)) {
      const auto* shade = _shades.over(piece);
      if (const auto* picture = _shades.pictureOver(piece)) {
        _tile.writeOpaqueInto(straight->image(), piece.topLeft(), piece.translated(origin - shift),
                              shade ? &shade->laid : nullptr, picture->laid);
      } else if (shade) {
        _tile.writeOpaqueInto(straight->image(), piece.topLeft(), piece.translated(origin - shift), shade->laid);
      } else {
        _tile.writeOpaqueInto(straight->image(), piece.topLeft(), piece.translated(origin - shift));
      }
    }
    return;
  }
  for (const QRect& r : event->region()) {
    const QRect source = deviceRect(r, _tileDpr) & window;
    painter.setClipRect(r);
    _tile.draw(painter, QPointF(source.topLeft()) / _tileDpr, source.translated(origin));
  }
}

}  // namespace zelk::ui
