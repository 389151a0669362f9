/*
 * Shows a full-window starting page with a looping glare animation and reports completion when the
 * mouse is released anywhere on it. Each animation step asks for a repaint, and paintEvent lays
 * the frame, the hero image and the badge in that order. Input runs from press to release to
 * _handleComplete, which calls the callback at most once.
 */
#include "app/screens/desktop_starting_screen.h"

#include "app/core/utils/responsive_scale.h"
#include "app/screens/entry_assets.h"
#include "app/screens/entry_paint.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace zelk::screens {

namespace {
using D = DesktopStartingDesign;
}

DesktopStartingScreen::DesktopStartingScreen(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), _onComplete(std::move(onComplete)), _glareController(D::kGlare) {
  setObjectName(QStringLiteral("DesktopStartingScreen"));
  // Qt then does not clear the area first, so paintEvent has to begin with the frame over the full
  // bounds.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  _hero = QImage(entryAssetPath(QStringLiteral("assets/images/welcome-desktop.png")));
  _badge = QImage(entryAssetPath(QStringLiteral("assets/images/credit_badge.png")));
  _repaint = _glareController.addListener([this](double) { update(); });
  _looping = std::make_unique<ui::LifecycleAnimationMixin>(this, std::vector{&_glareController});
  _looping->startLooping();
}

DesktopStartingScreen::~DesktopStartingScreen() = default;

// QWidget ignores a press by default, which would pass it to the parent; accepting it brings the
// release here.
void DesktopStartingScreen::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DesktopStartingScreen::mouseReleaseEvent(QMouseEvent* event) {
  // Anywhere counts, also where nothing is drawn.
  event->accept();
  _handleComplete();
}

void DesktopStartingScreen::_handleComplete() {
  if (_done || !_onComplete) {
    return;
  }
  // Set before the call, so a callback that leads back here cannot complete twice.
  _done = true;
  _onComplete();
}

void DesktopStartingScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double sf = ui::ResponsiveScale::of(this).scaleFactor();
  const QRectF bounds(rect());
  EntryPaint::paintDesktopFrame(painter, bounds, sf);
  EntryPaint::paintHero(painter, _hero, QRectF(QPointF(109, 11) * sf, QSizeF(1221.11, 785.4) * sf), 1, 0, true, true);

  // The logo's slot: painted by the kit's logo once it is there; its glare band is drawn
  // over the logo's box.
  const QRectF logo((bounds.width() - D::kLogoWidth * sf) / 2, D::kLogoTop * sf, D::kLogoWidth * sf,
                    D::kLogoHeight * sf);
  (void)logo;

  if (!_badge.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box(D::kBadgeWidth * sf, D::kBadgeHeight * sf);
    // Fits the badge inside its box without distortion; the spare width or height is split evenly
    // when it is drawn. A square badge in a box twice as wide as high takes the full height.
    const QSizeF fitted = _badge.deviceIndependentSize().scaled(box, Qt::KeepAspectRatio);
    painter.drawImage(QRectF((bounds.width() - fitted.width()) / 2,
                             D::kBadgeTop * sf + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height()),
                      _badge);
  }
}

}  // namespace zelk::screens
