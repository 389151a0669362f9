/*
 * Paints a ring of white light and caches it as an image shared by the views of one size and pixel
 * ratio. A view without an image claims its key in the cache and queues a zero-delay job; the job
 * paints, stores the result and repaints the live views with that key. Until then paintEvent falls
 * back to the last image stretched, or to a faint ring. The cache, the list of views and the list
 * of jobs are static and unlocked, so all of this belongs on the GUI thread.
 */
#include "app/core/widgets/effects/crescent_glow_painter.h"

#include "foundation/paint/compact_picture.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"
#include "foundation/paint/sweep_gradient.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zelk::ui {
namespace {

constexpr double kPi = std::numbers::pi;

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(alpha, 0.0, 1.0))); }

// Each view adds itself in its constructor and leaves in its destructor, so the plain pointers
// stay valid for _imageReady.
std::vector<CachedCrescentGlow*>& liveViews() {
  static std::vector<CachedCrescentGlow*> views;
  return views;
}

// Holds the timer handles of queued renderings outside the views, so that a job can outlive the
// view that asked for it.
std::vector<std::shared_ptr<time::TimerHandle>>& pendingJobs() {
  static std::vector<std::shared_ptr<time::TimerHandle>> jobs;
  return jobs;
}

int& renders() {
  static int count = 0;
  return count;
}

}  // namespace

// Adds one crescent in two blurred parts, a filled disc and a thin rim, both brightest towards b.
// c scales the brightness of both, while d shapes only the disc.
void CrescentGlowPainter::_drawCrescent(QPainter& painter, const QPointF& o, double r, double b, double c, double d) {
  // The lit side faces b and fades out across the fraction d of the diameter.
  QLinearGradient fill(o + QPointF(std::cos(b), std::sin(b)) * r, o - QPointF(std::cos(b), std::sin(b)) * r);
  // Offset 0 is the rim at b and 1 the rim opposite. With d = 0.49 the white falls to 0.2 c at
  // 0.147, to 0.1 c at 0.294 and is gone at 0.49, just short of the centre.
  fill.setStops(
      {{0.0, white(c)}, {0.3 * d, white(0.2 * c)}, {0.6 * d, white(0.1 * c)}, {d, white(0)}, {1.0, white(0)}});
  QPainterPath disc;
  disc.addEllipse(o, r, r);
  paint::paintBlurredPath(painter, disc, fill, 5.0);

  // A thin rim brightest at b, over half a turn; not wrapped past a full turn.
  const QConicalGradient rim = paint::sweepGradient(o, b - kPi / 2, b + kPi / 2,
                                                    {{0, white(0)},
                                                     {0.15, white(0)},
                                                     {0.3, white(0.3 * c)},
                                                     {0.5, white(0.8 * c)},
                                                     {0.7, white(0.3 * c)},
                                                     {0.85, white(0)},
                                                     {1.0, white(0)}});
  QPainterPath ring;
  // One in from the edge with a stroke 2 wide, so before the blur the rim covers r - 2 to r and
  // does not cross the circle.
  ring.addEllipse(o, r - 1, r - 1);
  QPainterPathStroker stroker;
  stroker.setWidth(2.0);
  paint::paintBlurredPath(painter, stroker.createStroke(ring), rim, 2.0);
}

void CrescentGlowPainter::paint(QPainter& painter, const QSizeF& size) const {
  const QPointF o(size.width() / 2, size.height() / 2);
  const double r = std::min(size.width(), size.height()) / 2;
  // An empty size has no circle to draw, and the gradients below need a positive radius.
  if (r <= 0) {
    return;
  }
  QPainterPath circle;
  circle.addEllipse(o, r, r);
  paint::paintClipped(painter, circle, [&](QPainter& p) {
    // The crescents are gathered in a layer of their own, so the erasing below removes only their
    // light and not what the painter already holds.
    paint::Layer layer(QRectF(o.x() - r, o.y() - r, 2 * r, 2 * r), paint::devicePixelRatioOf(p));
    QPainter& lp = layer.painter();
    // Two crescents face the angle and two face the opposite way. The main side gets full strength
    // twice and the wider fade of 0.49, which is what makes it outshine the counter-glow.
    _drawCrescent(lp, o, r, angle, 1.0, 0.49);
    _drawCrescent(lp, o, r, angle + kPi, 0.98, 0.25);
    _drawCrescent(lp, o, r, angle + kPi, 0.4, 0.15);
    _drawCrescent(lp, o, r, angle, 1.0, 0.15);

    // Erase the middle: a soft oval, wider than high, fading towards the rim.
    const double ow = 2 * 1.1 * 0.98 * r;
    // For r = 131 the oval is about 282 by 259, and the gradient's radius is the smaller of these,
    // nearly 2 r. Before the blur, erasing is therefore full out to 0.36 * 259 = 93 and still
    // strong at the rim, where only the brightest light remains.
    const double oh = 2 * 1.01 * 0.98 * r;
    const QRectF ovalRect(o.x() - ow / 2, o.y() - oh / 2, ow, oh);
    QRadialGradient erase(o, std::min(ow, oh));
    erase.setStops({{0.0, QColor(0, 0, 0, 255)},
                    {0.36, QColor(0, 0, 0, 255)},
                    {0.8, QColor(0, 0, 0, 128)},
                    {1.0, QColor(0, 0, 0, 0)}});
    QPainterPath oval;
    oval.addEllipse(ovalRect);
    QPointF origin;
    const QImage mask = paint::renderBlurredPath(oval, erase, 9.0, paint::devicePixelRatioOf(lp), &origin);
    // DestinationOut keeps the layer's light times one minus the mask's alpha, so only the alpha
    // of the erase colours matters. It has to come before the layer is drawn onto p.
    layer.compose(mask, origin, QPainter::CompositionMode_DestinationOut);
    layer.drawOnto(p);
  });
}

CachedCrescentGlow::CachedCrescentGlow(double width, double height, CrescentGlowPainter painter,
                                       double devicePixelRatio, QWidget* parent, time::Clock& clock)
    : QWidget(parent),
      _width(width),
      _height(height),
      _painter(painter),
      _devicePixelRatio(devicePixelRatio),
      _clock(clock) {
  setAttribute(Qt::WA_NoSystemBackground);
  setFixedSize(sizeHint());
  liveViews().push_back(this);
  if (!hasImage()) {
    _requestImage(time::Duration(0));
  }
}

CachedCrescentGlow::~CachedCrescentGlow() { std::erase(liveViews(), this); }

// Rounded up so a fractional glow fits: 120.2 gives a widget 121 wide, while painting still uses
// 120.2.
QSize CachedCrescentGlow::sizeHint() const {
  return {static_cast<int>(std::ceil(_width)), static_cast<int>(std::ceil(_height))};
}

// A ratio of zero or less means the widget's own, which can change when it moves to another
// screen.
double CachedCrescentGlow::_ratio() const { return _devicePixelRatio > 0 ? _devicePixelRatio : devicePixelRatioF(); }

// The painter's angle is not part of the key: views of one size with different angles share
// whichever image was rendered first. 120.2 and 120.7 both become 120, and a ratio of 1.25 becomes
// 13 tenths.
GlowKey CachedCrescentGlow::_cacheKey(double width, double height, double devicePixelRatio) {
  return {static_cast<long long>(width), static_cast<long long>(height),
          static_cast<int>(std::lround(devicePixelRatio * 10))};
}

GlowKey CachedCrescentGlow::cacheKey() const { return _cacheKey(_width, _height, _ratio()); }

paint::PictureCache<GlowKey>& CachedCrescentGlow::_globalCache() {
  static paint::PictureCache<GlowKey> cache(CrescentGlowDesign::kCacheEntries, CrescentGlowDesign::kCacheBytes,
                                            paint::Lifetime::UntilReleased);
  return cache;
}

bool CachedCrescentGlow::_isGenerating(const GlowKey& key) { return _globalCache().isRendering(key); }

int CachedCrescentGlow::renderCount() { return renders(); }

bool CachedCrescentGlow::hasImage() const { return _globalCache().contains(cacheKey()); }

void CachedCrescentGlow::setGlowSize(double width, double height, double devicePixelRatio) {
  // Taken before the fields change. A step within one key, such as 120.2 to 120.7, then asks for
  // no new image and only redraws the present one at the new size.
  const GlowKey before = cacheKey();
  _width = width;
  _height = height;
  _devicePixelRatio = devicePixelRatio;
  setFixedSize(sizeHint());
  update();
  if (cacheKey() != before && !hasImage()) {
    _requestImage(CrescentGlowDesign::kResizeSettle);
  }
}

void CachedCrescentGlow::_requestImage(time::Duration delay) {
  // Without a delay the key is claimed at once, though the painting still waits for the clock.
  // With one, the size is read when the timer fires, not when it was set.
  if (delay.count() <= 0) {
    _generateCachedImage();
    return;
  }
  // Restarting the timer on every change renders only once the size is still.
  _pending = _clock.singleShot(delay, [this] { _generateCachedImage(); });
}

void CachedCrescentGlow::_generateCachedImage() {
  const GlowKey key = cacheKey();
  // A nonzero ticket makes this call the one renderer of the key; it is handed back in
  // finishRender.
  const quint64 ticket = _globalCache().startRender(key);
  if (ticket == 0) {
    return;  // cached, or another view is rendering it
  }
  // The rendering belongs to no view: one removed meanwhile still gets its image stored.
  std::erase_if(pendingJobs(), [](const auto& done) { return !done->isActive(); });
  auto job = std::make_shared<time::TimerHandle>();
  pendingJobs().push_back(job);
  // Copied out because the job must not touch the view, which may be gone or resized by the time
  // it runs.
  const double width = _width, height = _height, ratio = _ratio();
  const CrescentGlowPainter painter = _painter;
  *job = _clock.singleShot(time::Duration(0), [key, ticket, width, height, ratio, painter] {
    // Device pixels, rounded up: 90 at a ratio of 2 gives 180. With the ratio set on the image,
    // the painter below still works in logical units.
    QImage image(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      // Scoped so that the painter has ended before the image is read.
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      painter.paint(p, QSizeF(width, height));
    }
    ++renders();
    // The crescents are white: kept as their alpha, a quarter of the memory.
    _globalCache().finishRender(key, ticket, paint::CompactPicture(image).image());
    // Comes after the image is stored, or the repainted views could miss it.
    _imageReady(key);
  });
}

void CachedCrescentGlow::_imageReady(const GlowKey& key) {
  // Every view showing this key repaints, not only the one that rendered it.
  for (CachedCrescentGlow* view : liveViews()) {
    // Compares the key as it is now, so a view resized since the request is left alone.
    if (view->cacheKey() == key) {
      view->update();
    }
  }
}

QImage CachedCrescentGlow::colouredGlow(const QImage& cached) {
  // Only an Alpha8 image has lost its colour and needs its white back; other formats are drawn as
  // they are.
  if (cached.format() != QImage::Format_Alpha8) {
    return cached;
  }
  return paint::CompactPicture::fromWhiteAlpha(cached).copy(cached.rect());
}

bool CachedCrescentGlow::event(QEvent* event) {
  if (event->type() == QEvent::Hide) {
    // Hidden, the view keeps no copy of the shared picture.
    _lastShown = QImage();
  } else if (event->type() == QEvent::Show && !hasImage()) {
    // Shown again after its picture went: rendered at once, with no size to settle.
    _requestImage(time::Duration(0));
  }
  return QWidget::event(event);
}

void CachedCrescentGlow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF target(0, 0, _width, _height);
  if (auto image = _globalCache().find(cacheKey())) {
    // Kept in its cached form and whitened again when drawn, so the fallback holds the small
    // picture.
    _lastShown = *image;
    const QImage shown = colouredGlow(*image);
    painter.drawImage(target, shown, QRectF(QPointF(0, 0), QSizeF(shown.size())));
    return;
  }
  // Asked first because a repaint during the wait would otherwise restart the settle timer, and
  // steady repainting could put the rendering off without end.
  const bool coming = _pending.isActive() || _isGenerating(cacheKey());
  if (!coming) {
    // The key changed without a new size (another screen's pixel ratio).
    _requestImage(CrescentGlowDesign::kResizeSettle);
  }
  if (!_lastShown.isNull()) {
    // While a resize settles, the previous image stretched beats a flicker to the ring.
    const QImage shown = colouredGlow(_lastShown);
    painter.drawImage(target, shown, QRectF(QPointF(0, 0), QSizeF(shown.size())));
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(CrescentGlowDesign::kPlaceholder), 1.0));
  painter.setBrush(Qt::NoBrush);
  // One less than the shorter side, so the 1 wide pen stays within it: 120.2 gives a ring of 119.2
  // whose outer edge measures 120.2.
  const double d = std::min(_width, _height) - 1.0;
  painter.drawEllipse(QRectF((_width - d) / 2, (_height - d) / 2, d, d));
}

}  // namespace zelk::ui
