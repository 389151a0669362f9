/*
 * Draws the greeting in two layers: a still picture of frame, hero and badge that _still keeps
 * under a key, and the logo painted over it. The glare controller's ticks ask for the logo's box
 * alone, so a tick need not draw the still part again. The hero arrives later from a background
 * decode and changes the key, which makes the next paint render the picture anew. Taps end in
 * _handleComplete, which passes on the first one only.
 */
#include "app/screens/entry/desktop_starting_screen.h"

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/text/app_header.h"
#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_paint.h"
#include "foundation/paint/decoded_image_cache.h"

#include <QCoroTask>

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace zelk::screens {

namespace {
using D = DesktopStartingDesign;
}

DesktopStartingScreen::DesktopStartingScreen(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), _onComplete(std::move(onComplete)), _glareController(D::kGlare) {
  setObjectName(QStringLiteral("DesktopStartingScreen"));
  // Qt no longer clears the widget before paintEvent, so painting must cover every pixel;
  // paintDesktopFrame does so by filling the whole bounds.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  QCoro::connect(
      paint::DecodedImageCache::decodeInBackground(entryAssetPath(QStringLiteral("assets/images/welcome-desktop.png"))),
      this, [this](const QImage& hero) {
        _hero = hero;
        update();
      });
  _badge = QImage(entryAssetPath(QStringLiteral("assets/images/credit_badge.png")));
  // The box is worked out afresh at each tick, so it follows a resize. The extra pixel on each
  // side takes in antialiased edges.
  _repaint = _glareController.addListener([this](double) { update(logoBox().toAlignedRect().adjusted(-1, -1, 1, 1)); });
  _looping = std::make_unique<ui::LifecycleAnimationMixin>(this, std::vector{&_glareController});
  _looping->startLooping();
  // Anywhere counts, also where nothing is drawn.
  new ui::TapHandler(
      this, [](QPointF) { return 0; }, [this] { _handleComplete(); });
}

DesktopStartingScreen::~DesktopStartingScreen() = default;

void DesktopStartingScreen::_handleComplete() {
  if (_done || !_onComplete) {
    return;
  }
  // Set before the call, so that a tap arriving while the callback runs is already ignored.
  _done = true;
  _onComplete();
}

void DesktopStartingScreen::_paintLogo(QPainter& painter, const QRectF& box) const {
  const qreal dpr = devicePixelRatioF();
  // A layer of its own, in device pixels, because the source-in step below would otherwise use the
  // frame and hero as its mask instead of the logo's shape.
  QImage layer((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) {
    return;
  }
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF local(QPointF(0, 0), box.size());
  ui::AppLogoPainter::paint(p, local, std::nullopt);
  // A soft radial light from far below and to the right, then the sweeping glare.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  const double shorter = std::min(local.width(), local.height());
  const QPointF centre(local.center().x() + 0.2512 * local.width() / 2,
                       local.center().y() + 4.4382 * local.height() / 2);
  // For a logo 150 high and wider than that, the centre lies 407.9 below its top and the radius is
  // 775.5, so the light grows stronger towards the lower edge.
  QRadialGradient light(centre, 5.17 * shorter);
  light.setColorAt(0, QColor::fromRgba(0xFFD9D9D9));
  light.setColorAt(1, QColor::fromRgba(0x00737373));
  p.fillRect(local, light);
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  // As the value runs from 0 to 1, v runs from -1.5 to 2.5, which leaves a pause before and after
  // each sweep. At 0.5 the peak sits mid-logo, fading out at 0.35 and 0.65.
  const double v = _glareController.value() * 4 - 1.5;
  const double stops[5] = {v - 0.45, v - 0.15, v, v + 0.15, v + 0.45};
  const QRgb colours[5] = {0x00FFFFFF, 0x00FFFFFF, 0x60FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
  QLinearGradient glare(local.topLeft(), local.bottomRight());
  for (int i = 0; i < 5; ++i) {
    // Clamped stops can coincide, and then the later colour replaces the earlier: at v = -1 all
    // five land on 0, the transparent last one stays, and no glare shows.
    glare.setColorAt(std::clamp(stops[i], 0.0, 1.0), QColor::fromRgba(colours[i]));
  }
  p.fillRect(local, glare);
  p.end();
  painter.drawImage(box.topLeft(), layer);
}

QRectF DesktopStartingScreen::logoBox() const {
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  const double logoH = D::kLogoHeight * sf;
  const double logoW = logoH * ui::AppLogoDesign::kAspect;
  return {(width() - logoW) / 2, D::kLogoTop * sf, logoW, logoH};
}

void DesktopStartingScreen::_paintStill(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  const QRectF bounds(rect());
  EntryPaint::paintDesktopFrame(painter, bounds, sf);
  EntryPaint::paintHero(painter, _hero, QRectF(QPointF(109, 11) * sf, QSizeF(1221.11, 785.4) * sf), 1, 0, true, true);
  if (!_badge.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box(D::kBadgeWidth * sf, D::kBadgeHeight * sf);
    // Fitted inside the box and centred: at scale 1 a 600 x 300 badge becomes 300.3 x 150.15 and
    // starts 8.73 below the box's top.
    const QSizeF fitted = _badge.deviceIndependentSize().scaled(box, Qt::KeepAspectRatio);
    painter.drawImage(QRectF((bounds.width() - fitted.width()) / 2,
                             D::kBadgeTop * sf + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height()),
                      _badge);
  }
}

void DesktopStartingScreen::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  // Seventeen digits keep two different scales from sharing a key. The badge needs no part in it,
  // being loaded once in the constructor.
  const QString key = QStringLiteral("%1|%2").arg(sf, 0, 'g', 17).arg(_hero.cacheKey());
  _still.draw(painter, event->region(), size(), key, [this](QPainter& p) { _paintStill(p); });
  const QRectF logo = logoBox();
  if (event->region().intersects(logo.toAlignedRect())) {
    painter.setRenderHint(QPainter::Antialiasing);
    _paintLogo(painter, logo);
  }
}

}  // namespace zelk::screens
