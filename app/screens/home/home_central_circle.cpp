#include "app/screens/home/home_central_circle.h"

#include "app/core/widgets/background/animated_background.h"
#include "foundation/animation/step_grid.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/compact_picture.h"
#include "foundation/paint/raster/alpha_turn.h"
#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/straight_target.h"
#include "foundation/paint/sweep_gradient.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

Q_LOGGING_CATEGORY(lcCentralCircle, "zelk.screens.central_circle")

namespace zelk::screens {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

int formIndex(const ui::ResponsiveScale& scale) { return scale.isDesktop() ? 1 : 0; }

bool scalesInkOnly = true;

using Runs = std::vector<std::pair<int, int>>;

// Sorted runs [from, to) joined where they overlap or lie at most `gap` columns apart.
void joinRuns(Runs& runs, int gap) {
  std::sort(runs.begin(), runs.end());
  std::size_t kept = 0;
  for (const auto& run : runs) {
    if (kept > 0 && run.first <= runs[kept - 1].second + gap) {
      runs[kept - 1].second = std::max(runs[kept - 1].second, run.second);
    } else {
      runs[kept++] = run;
    }
  }
  runs.resize(kept);
}

// Gaps this narrow are scaled with the ink around them: a run costs more than a few pixels.
constexpr int kReachGap = 8;

// Of each row of a premultiplied picture, the columns a filtered sample at that row can read
// ink from: the ink of the row and of the rows beside it, a column wider on either side.
void inkReach(const QImage& picture, std::vector<int>& start, Runs& reach) {
  const int w = picture.width();
  const int h = picture.height();
  std::vector<Runs> ink(h);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < w;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < w && row[x] != 0) {
        ++x;
      }
      ink[y].emplace_back(from, x);
    }
  }
  start.assign(h + 1, 0);
  reach.clear();
  Runs near;
  for (int y = 0; y < h; ++y) {
    start[y] = static_cast<int>(reach.size());
    near.clear();
    for (int r = std::max(0, y - 1); r <= std::min(h - 1, y + 1); ++r) {
      for (const auto& [from, to] : ink[r]) {
        near.emplace_back(std::max(0, from - 1), std::min(w, to + 1));
      }
    }
    joinRuns(near, kReachGap);
    reach.insert(reach.end(), near.begin(), near.end());
  }
  start[h] = static_cast<int>(reach.size());
}

struct RingStore {
  paint::PictureCache<RingKey> images{CentralCircleDesign::kRingCacheEntries, CentralCircleDesign::kRingCacheBytes,
                                      paint::Lifetime::UntilReleased};
  RingImageCache::Renderer renderer;
  int renders = 0;
};

RingStore& store() {
  static RingStore s;
  return s;
}

void deliver(const RingKey& key, quint64 ticket, const QImage& image) {
  if (image.isNull()) {
    qCWarning(lcCentralCircle) << "ring image" << key.side << "@" << key.ratioTenths
                               << "failed to render; it is tried again at the next build";
  }
  store().images.finishRender(key, ticket, image);
}

QString logoPath() { return assets::AssetBundle::filePath(QString::fromLatin1(CentralCircleDesign::kLogoAsset)); }

// The device pixels under `logical` (a rectangle of the widget).
QRect devicePixels(const QRect& logical, double ratio, const QRect& bounds) {
  return QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect() & bounds;
}

}  // namespace

double RingGeometry::margin() const { return std::ceil(3 * blur); }

RingGeometry RingGeometry::of(const ui::ResponsiveScale& scale) {
  const int f = formIndex(scale);
  const double sf = scale.scaleFactor();
  return {CentralCircleDesign::kCircle[f] * sf, CentralCircleDesign::kRingStroke[f] * sf,
          CentralCircleDesign::kRingBlur[f]};
}

void CircularGradientBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  const double d = std::min(size.width(), size.height());
  const QPointF centre(size.width() / 2, size.height() / 2);
  QGradientStops stops;
  const auto count = static_cast<double>(_colors.size());
  for (std::size_t i = 0; i < _colors.size(); ++i) {
    stops.append({count > 1 ? static_cast<double>(i) / (count - 1) : 0.0, _colors[i]});
  }
  paint::PainterSaver saver(painter);
  QPen pen(QBrush(paint::sweepGradient(centre, 0, kTwoPi, stops)), _strokeWidth);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const double r = d / 2 - _strokeWidth / 2;
  painter.drawEllipse(centre, r, r);
}

RingKey RingImageCache::key(const RingGeometry& geometry, double devicePixelRatio) {
  return {static_cast<long long>(geometry.side), static_cast<int>(std::lround(devicePixelRatio * 10))};
}

std::optional<QImage> RingImageCache::find(const RingKey& key) { return store().images.find(key); }
bool RingImageCache::contains(const RingKey& key) { return store().images.contains(key); }
bool RingImageCache::isGenerating(const RingKey& key) { return store().images.isRendering(key); }
int RingImageCache::renderCount() { return store().renders; }
std::size_t RingImageCache::size() { return store().images.size(); }
void RingImageCache::setRenderer(Renderer renderer) { store().renderer = std::move(renderer); }
void RingImageCache::clear() { store().images.clear(); }

QImage RingImageCache::render(const RingGeometry& geometry, double devicePixelRatio) {
  const double m = geometry.margin();
  const double side = geometry.imageSide();
  const int px = static_cast<int>(std::ceil(side * devicePixelRatio));
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(m, m);
    std::vector<QColor> colors;
    for (const double alpha : CentralCircleDesign::kRingAlphas) {
      colors.push_back(QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)));
    }
    CircularGradientBorderPainter(geometry.stroke, colors).paint(p, QSizeF(geometry.side, geometry.side));
  }
  // White throughout: kept and blurred as its alpha alone, a quarter of the memory and work.
  QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
  alpha.setDevicePixelRatio(devicePixelRatio);
  paint::gaussianBlurInPlace(alpha, geometry.blur);
  return alpha;
}

void RingImageCache::ensure(const RingGeometry& geometry, double devicePixelRatio, QObject* context,
                            std::function<void()> ready) {
  auto& s = store();
  const RingKey k = key(geometry, devicePixelRatio);
  if (s.images.contains(k)) {
    return;
  }
  if (ready) {
    s.images.whenReady(k, context, std::move(ready));
  }
  const quint64 ticket = s.images.startRender(k);
  if (ticket == 0) {
    return;
  }
  ++s.renders;
  Renderer renderer = s.renderer ? s.renderer : Renderer(&RingImageCache::render);
  QThreadPool::globalInstance()->start([k, ticket, geometry, devicePixelRatio, renderer] {
    QImage image;
    try {
      image = renderer(geometry, devicePixelRatio);
    } catch (const std::exception& error) {
      qCWarning(lcCentralCircle) << "ring rendering threw:" << error.what();
    } catch (...) {
      qCWarning(lcCentralCircle) << "ring rendering threw";
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [k, ticket, image] { deliver(k, ticket, image); }, Qt::QueuedConnection);
  });
}

CircleEmblem::CircleEmblem(double crescentSide, double logoSide, double devicePixelRatio, QWidget* parent)
    : ui::CachedCrescentGlow(crescentSide * kRoom, crescentSide * kRoom,
                             ui::CrescentGlowPainter(CentralCircleDesign::kCrescentAngle), devicePixelRatio, parent),
      _crescent(crescentSide),
      _logo(logoSide) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CircleEmblem::setSides(double crescentSide, double logoSide, double devicePixelRatio) {
  _crescent = crescentSide;
  _logo = logoSide;
  setGlowSize(crescentSide * kRoom, crescentSide * kRoom, devicePixelRatio);
}

void CircleEmblem::setPulse(double scale) {
  _pulse = scale;
  // Repainted once the rim has moved half a pixel: the scaled, filtered image in between
  // differs by less than the eye can tell.
  if (_rimMoved(_paintedPulse)) {
    update();
  }
}

bool CircleEmblem::_rimMoved(double from) const { return std::abs(_pulse - from) * width() / 2 >= 0.5; }

void CircleEmblem::paintEvent(QPaintEvent* event) {
  const QRectF box(rect());
  const QPointF centre = box.center();
  const auto cached = _globalCache().find(cacheKey());
  if (!cached) {
    // Until the glow exists the kit's own placeholder (and its request for the image).
    _paintedPulse = _pulse;
    ui::CachedCrescentGlow::paintEvent(event);
    return;
  }
  const double ratio = devicePixelRatioF();
  const CompositeKey key{cacheKey(), _logo, ratio};
  if (key != _compositeKey) {
    const QImage glow = colouredGlow(*cached);
    _composite = QImage((QSizeF(box.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    _composite.setDevicePixelRatio(ratio);
    _composite.fill(Qt::transparent);
    QPainter layer(&_composite);
    layer.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF source(QPointF(0, 0), QSizeF(glow.size()));
    layer.drawImage(box, glow, source);
    layer.setOpacity(CentralCircleDesign::kBoostOpacity);
    layer.drawImage(box, glow, source);
    layer.setOpacity(1);
    // Read for each composite and not kept: the composite holds it, and a new one is only
    // needed when the size changes.
    const QImage logo(logoPath());
    if (!logo.isNull()) {
      // Fitted inside L x L, in the crescent's coordinates (grown by the room).
      const double side = _logo * kRoom;
      const QSizeF fitted = QSizeF(logo.size()).scaled(side, side, Qt::KeepAspectRatio);
      layer.drawImage(QRectF(centre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), logo);
    }
    layer.end();
    _compositeKey = key;
    inkReach(_composite, _reachStart, _reach);
    _scaled = QImage();
  }
  // Scaled again once the rim has moved half a pixel, as for a repaint of its own: the step of the
  // background beneath repaints it at every step, whether the pulse has moved that far or not.
  if (_scaled.isNull() || _rimMoved(_scaledPulse)) {
    // One buffer for every step: a new one each time costs more in page faults than the
    // scaling itself.
    if (_scaled.size() != _composite.size()) {
      _scaled = QImage(_composite.size(), QImage::Format_ARGB32_Premultiplied);
    }
    _scaled.setDevicePixelRatio(ratio);
    _scaled.fill(Qt::transparent);
    // In strips of rows: Qt splits a filtered scaling taller than about a hundred rows over
    // its paint threads, which costs more in hand-overs than the scaling itself.
    QPainter layer(&_scaled);
    layer.setRenderHint(QPainter::SmoothPixmapTransform);
    // Clipped where device pixels are logical ones: a clip of rows at another ratio is a path.
    if (scalesInkOnly && ratio == 1.0) {
      _scaleInk(layer, box);
    } else {
      _scaledRowStart.clear();
      const double strip = kStripRows / ratio;
      for (double top = 0; top < box.height(); top += strip) {
        layer.save();
        layer.setClipRect(QRectF(0, top, box.width(), strip));
        layer.translate(centre);
        layer.scale(_pulse / kRoom, _pulse / kRoom);
        layer.translate(-centre);
        layer.drawImage(box, _composite);
        layer.restore();
      }
    }
    layer.end();
    _scaledPulse = _pulse;
  }
  _paintedPulse = _scaledPulse;
  QPainter painter(this);
  if (!_layRuns(painter, event->region())) {
    paint::drawImageInRegion(painter, QPointF(0, 0), _scaled, event->region());
  }
}

bool CircleEmblem::_layRuns(QPainter& painter, const QRegion& region) const {
  if (_scaledRowStart.size() != static_cast<std::size_t>(_scaled.height()) + 1) {
    return false;
  }
  const auto straight = paint::StraightTarget::of(painter, _scaled.devicePixelRatio());
  if (!straight) {
    return false;
  }
  const QPoint place = straight->origin();
  QImage& target = straight->image();
  const QRect inside = QRect(place, _scaled.size()) & target.rect();
  for (const QRect& area : straight->covering(region) & inside) {
    // In the copy's pixels.
    const QRect r = area.translated(-place);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const auto* in = reinterpret_cast<const uint32_t*>(_scaled.constScanLine(y));
      auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y + place.y())) + place.x();
      for (int i = _scaledRowStart[y]; i < _scaledRowStart[y + 1]; ++i) {
        const int from = std::max(_scaledRuns[i].left(), r.left());
        const int to = std::min(_scaledRuns[i].right() + 1, r.right() + 1);
        if (from < to) {
          paint::blendRow(out + from, in + from, to - from);
        }
      }
    }
  }
  return true;
}

void CircleEmblem::setScalesInkOnly(bool inkOnly) { scalesInkOnly = inkOnly; }

void CircleEmblem::_scaleInk(QPainter& layer, const QRectF& box) {
  // Where in the scaled copy a sample can take anything from the composite: the rest stays clear
  // and is not scaled. Each row is sampled afresh, so a row scaled on its own comes out as in the
  // whole; only a run that starts within a row steps its samples from there.
  const int width = _scaled.width();
  const int height = _scaled.height();
  const int sourceHeight = _composite.height();
  const double k = _pulse / kRoom;
  const QPointF centre = box.center();
  const double toBoxX = box.width() / _composite.width();
  const double toBoxY = box.height() / sourceHeight;
  // Device pixels are logical ones here.
  const auto column = [&](double u) { return centre.x() + (u * toBoxX - centre.x()) * k; };
  std::vector<QRect>& rects = _scaledRuns;
  rects.clear();
  std::vector<int>& rowFirst = _scaledRowStart;
  rowFirst.assign(height + 1, 0);
  Runs runs;
  for (int y = 0; y < height; ++y) {
    rowFirst[y] = static_cast<int>(rects.size());
    const double v = ((y + 0.5 - centre.y()) / k + centre.y()) / toBoxY - 0.5;
    const int r0 = std::clamp(static_cast<int>(std::floor(v)), 0, sourceHeight - 1);
    const int r1 = std::min(r0 + 1, sourceHeight - 1);
    runs.assign(_reach.begin() + _reachStart[r0], _reach.begin() + _reachStart[r0 + 1]);
    if (r1 != r0) {
      runs.insert(runs.end(), _reach.begin() + _reachStart[r1], _reach.begin() + _reachStart[r1 + 1]);
    }
    for (auto& run : runs) {
      run = {std::max(0, static_cast<int>(std::floor(column(run.first - 0.5))) - 1),
             std::min(width, static_cast<int>(std::ceil(column(run.second + 0.5))) + 1)};
    }
    joinRuns(runs, 0);
    for (const auto& [from, to] : runs) {
      if (to > from) {
        rects.emplace_back(from, y, to - from, 1);
      }
    }
  }
  rowFirst[height] = static_cast<int>(rects.size());
  // Nothing beneath: the scaled pixels are written, not blended onto the clear ones.
  layer.setCompositionMode(QPainter::CompositionMode_Source);
  // Qt hands a draw of a hundred spans or more to its paint threads: a draw takes at most
  // kStripSpans of the runs (one span each), and no more rows than a strip.
  for (int top = 0, bottom = 0; top < height; top = bottom) {
    bottom = top + 1;
    while (bottom < height && bottom - top < kStripRows && rowFirst[bottom + 1] - rowFirst[top] <= kStripSpans) {
      ++bottom;
    }
    const int first = rowFirst[top];
    const int count = rowFirst[bottom] - first;
    if (count == 0) {
      continue;
    }
    layer.save();
    QRegion clip;
    clip.setRects(rects.data() + first, count);
    layer.setClipRegion(clip);
    layer.translate(centre);
    layer.scale(k, k);
    layer.translate(-centre);
    layer.drawImage(box, _composite);
    layer.restore();
  }
}

void CircleEmblem::hideEvent(QHideEvent* event) {
  _composite = QImage();
  _compositeKey.reset();
  _reachStart = {};
  _reach = {};
  _scaled = QImage();
  _scaledRowStart = {};
  _scaledRuns = {};
  ui::CachedCrescentGlow::hideEvent(event);
}

CircleRing::CircleRing(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void CircleRing::setImage(QImage image) {
  // Drawn as white with the image's alpha.
  _image = image.isNull() || image.format() == QImage::Format_Alpha8 ? std::move(image)
                                                                     : image.convertToFormat(QImage::Format_Alpha8);
  _reach.reset();
  if (!_image.isNull()) {
    // How near to and far from the centre the blurred stroke reaches: its blur fades out a few
    // pixels inside the margin on either side.
    const double ratio = _image.devicePixelRatio();
    const double c = _image.width() / ratio / 2;
    double nearest = 2 * c * c;
    double farthest = -1;
    for (int y = 0; y < _image.height(); ++y) {
      const uchar* row = _image.constScanLine(y);
      const double dy = (y + 0.5) / ratio - c;
      for (int x = 0; x < _image.width(); ++x) {
        if (row[x] != 0) {
          const double dx = (x + 0.5) / ratio - c;
          const double d = dx * dx + dy * dy;
          nearest = std::min(nearest, d);
          farthest = std::max(farthest, d);
        }
      }
    }
    if (farthest >= 0) {
      _reach = std::pair{std::sqrt(nearest), std::sqrt(farthest)};
    }
  }
  _updateBand();
  update();
}

void CircleRing::hideEvent(QHideEvent* event) {
  _image = QImage();
  _frame = QImage();
  _frameValid = false;
  QWidget::hideEvent(event);
}

void CircleRing::setMotion(double turns, double opacity) {
  // Repainted once the rim has moved two pixels or the fade two steps of 8 bits: the ring
  // is blurred by several pixels, so a smaller step shows nothing the eye can follow.
  const double rim = std::abs(turns - _turns) * 2 * std::numbers::pi * width() / 2;
  if (rim < 2.0 && std::abs(opacity - _opacity) < 2.0 / 255) {
    return;
  }
  _turns = turns;
  _opacity = opacity;
  _frameValid = false;
  if (!_image.isNull()) {
    // Only the band the ring covers: the emblem inside it is not drawn again for it.
    update(_band);
  }
}

void CircleRing::setInnerRadius(double innerRadius) {
  _innerRadius = innerRadius;
  _updateBand();
}

void CircleRing::_updateBand() {
  // The annulus the ring covers, as a few rectangles per band of rows: in each band from
  // the widest reach of the outer circle to the narrowest of the hole. Bands of two rows keep
  // the corners the rectangles cut outside the annulus small: the ring is turned and laid over
  // every pixel of the band at every step.
  const double side = width();
  const int bands = std::max(1, static_cast<int>(std::ceil(side / kBandRows)));
  const double c = side / 2;
  // Within the image's reach, as far as a turned pixel's nearest sample can fall from its own
  // distance to the centre.
  constexpr double kSampleSlack = 1.5;
  double outer = c;
  double inner = _innerRadius;
  if (_reach && !_image.isNull()) {
    outer = std::min(outer, _reach->second * side / (_image.width() / _image.devicePixelRatio()) + kSampleSlack);
    inner = std::max(inner, _reach->first * side / (_image.width() / _image.devicePixelRatio()) - kSampleSlack);
  }
  inner = std::clamp(inner, 0.0, outer);
  QRegion band;
  for (int i = 0; i < bands; ++i) {
    const int y0 = static_cast<int>(std::floor(side * i / bands));
    const int y1 = static_cast<int>(std::ceil(side * (i + 1) / bands));
    const double nearest = (y0 <= c && c <= y1) ? 0.0 : std::min(std::abs(y0 - c), std::abs(y1 - c));
    const double farthest = std::max(std::abs(y0 - c), std::abs(y1 - c));
    const double reach = std::sqrt(std::max(0.0, outer * outer - nearest * nearest));
    const int left = std::max(0, static_cast<int>(std::floor(c - reach)) - 1);
    const int right = std::min(static_cast<int>(side), static_cast<int>(std::ceil(c + reach)) + 1);
    const double hole = farthest < inner ? std::sqrt(inner * inner - farthest * farthest) : 0.0;
    if (hole < 2) {
      band += QRect(left, y0, right - left, y1 - y0);
      continue;
    }
    const int holeLeft = static_cast<int>(std::ceil(c - hole));
    const int holeRight = static_cast<int>(std::floor(c + hole));
    band += QRect(left, y0, holeLeft - left, y1 - y0);
    band += QRect(holeRight, y0, right - holeRight, y1 - y0);
  }
  _band = band;
  _bandPixelsRatio = 0;
  // Pixels outside a new band would keep an old turn.
  _frame = QImage();
  _frameValid = false;
}

void CircleRing::paintEvent(QPaintEvent* event) {
  if (_image.isNull()) {
    return;
  }
  const double ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  QPainter painter(this);
  // Turned and laid straight into the window's pixels where it can be, in one pass over the band's
  // pixels: the frame would be written and read back once per step, and through QPainter each of
  // the step's rectangles would be a clip of its own. Only over the band: the ring is clear
  // elsewhere, and the hole is over half the widget.
  if (const auto straight = paint::StraightTarget::of(painter, ratio)) {
    if (_bandPixelsRatio != ratio) {
      _bandPixels = QRegion();
      for (const QRect& logical : _band) {
        _bandPixels += devicePixels(logical, ratio, QRect(QPoint(0, 0), pixels));
      }
      _bandPixelsRatio = ratio;
    }
    const QPoint place = straight->origin();
    const QRect whole(place, pixels);
    // A step repaints the whole window: the band's pixels as they are, without intersecting them
    // with the step's region, rectangle by rectangle.
    const bool all = event->region().rectCount() == 1 && event->region().boundingRect().contains(rect()) &&
                     straight->allowed().rectCount() == 1 && straight->allowed().boundingRect().contains(whole);
    const QRegion laid =
        all ? _bandPixels : (straight->covering(event->region()) & _bandPixels.translated(place)).translated(-place);
    paint::turnAlphaLightening(_image, straight->image(), place, laid, width(), ratio, _turns, _opacity);
    return;
  }
  if (!_frameValid || _frame.size() != pixels) {
    if (_frame.size() != pixels) {
      // Outside the band nothing is ever written: it stays clear. Kept as the turn's alpha, a
      // quarter of the pixels to write on each step, and laid as white.
      _frame = QImage(pixels, QImage::Format_Alpha8);
      _frame.fill(0);
    }
    _frame.setDevicePixelRatio(ratio);
    // The ring is blurred by several pixels: unfiltered samples look as a filtered turn would.
    paint::turnAlpha(_image, _frame, _band, width(), ratio, _turns, _opacity);
    _frameValid = true;
  }
  for (const QRect& logical : event->region()) {
    const QRect source = devicePixels(logical, ratio, _frame.rect());
    painter.save();
    painter.setClipRect(logical);
    paint::CompactPicture::drawWhiteAlpha(painter, QPointF(source.topLeft()) / ratio, _frame, source);
    painter.restore();
  }
}

CentralCircle::CentralCircle(const ui::ResponsiveScale& scale, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _scale(scale),
      _scheduler(scheduler),
      _pulse(CentralCircleDesign::kPulse, scheduler),
      _rotation(CentralCircleDesign::kRotation, scheduler),
      _outerGlow(CentralCircleDesign::kOuterGlow, scheduler),
      _looping{&_pulse, &_rotation, &_outerGlow} {
  setObjectName(QStringLiteral("centralCircle"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  _ring = new CircleRing(this);
  _ring->setObjectName(QStringLiteral("centralCircleRing"));
  const int f = formIndex(_scale);
  const double sf = _scale.scaleFactor();
  _devicePixelRatio = devicePixelRatioF();
  _emblem = new CircleEmblem(CentralCircleDesign::kCrescent[f] * sf, CentralCircleDesign::kLogo[f] * sf,
                             _devicePixelRatio, this);
  _emblem->setObjectName(QStringLiteral("centralCircleEmblem"));
  _ticks.push_back(_pulse.addListener([this](double v) {
    if (_isNewStep(_pulse, _pulseStep)) {
      _emblem->setPulse(1 + 0.02 * std::sin(kTwoPi * v));
    }
  }));
  _ticks.push_back(_rotation.addListener([this](double) {
    if (_isNewStep(_rotation, _ringStep)) {
      _onTick();
    }
  }));
  _ticks.push_back(_outerGlow.addListener([this](double) {
    if (_isNewStep(_outerGlow, _ringStep)) {
      _onTick();
    }
  }));
  _build();
  _mixin = std::make_unique<ui::LifecycleAnimationMixin>(this, _looping);
  _mixin->startLooping();
}

CentralCircle::~CentralCircle() {
  // The observer goes before the controllers it drives.
  _mixin.reset();
  _ticks.clear();
}

void CentralCircle::setScale(const ui::ResponsiveScale& scale) {
  if (scale == _scale) {
    return;
  }
  _scale = scale;
  _build();
}

QRectF CentralCircle::circleRect() const {
  const double m = _geometry.margin();
  return {m, m, _geometry.side, _geometry.side};
}

RingKey CentralCircle::ringKey() const { return RingImageCache::key(_geometry, _devicePixelRatio); }

double CentralCircle::pulseScale() const { return 1 + 0.02 * std::sin(kTwoPi * _pulse.value()); }

double CentralCircle::ringOpacity() const {
  const double s = std::sin(kTwoPi * _outerGlow.value());
  return std::clamp(0.75 + 0.25 * s * s, 0.0, 1.0);
}

void CentralCircle::_build() {
  _geometry = RingGeometry::of(_scale);
  const int f = formIndex(_scale);
  const double sf = _scale.scaleFactor();
  const int side = static_cast<int>(std::ceil(_geometry.imageSide()));
  setFixedSize(side, side);
  _ring->setGeometry(0, 0, side, side);
  // Nothing of the blurred stroke reaches further in than its blur margin.
  _ring->setInnerRadius(_geometry.side / 2 - _geometry.stroke - _geometry.margin());
  _emblem->setSides(CentralCircleDesign::kCrescent[f] * sf, CentralCircleDesign::kLogo[f] * sf, _devicePixelRatio);
  const QSize emblem = _emblem->size();
  _emblem->move((side - emblem.width()) / 2, (side - emblem.height()) / 2);
  _ensureRing();
}

void CentralCircle::_ensureRing() {
  _showRing();
  if (_ring->hasImage()) {
    return;
  }
  RingImageCache::ensure(_geometry, _devicePixelRatio, this, [self = QPointer<CentralCircle>(this)] {
    if (self) {
      self->_showRing();
    }
  });
}

void CentralCircle::_showRing() {
  // Only the image of the current key: a stale size stays hidden rather than misplaced.
  auto image = RingImageCache::find(ringKey());
  _ring->setImage(image ? *image : QImage());
  _onTick();
}

void CentralCircle::_onTick() { _ring->setMotion(_rotation.value(), ringOpacity()); }

bool CentralCircle::_isNewStep(const anim::AnimationController& loop, long long& shownStep) const {
  if (!loop.isAnimating()) {
    return true;
  }
  const long long step = anim::StepGrid::stepAt(_scheduler.now(), ui::AnimatedZelkBackground::kStepsPerSecond);
  if (step == shownStep) {
    return false;
  }
  shownStep = step;
  return true;
}

bool CentralCircle::event(QEvent* event) {
  if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show) {
    const double ratio = devicePixelRatioF();
    if (ratio != _devicePixelRatio) {
      _devicePixelRatio = ratio;
      _build();
    } else if (!_ring->hasImage()) {
      _ensureRing();
    }
  }
  return QWidget::event(event);
}

}  // namespace zelk::screens
