/*
 * Turns mouse moves on a thumb into a slide along a track. The thumb reports horizontal steps, the
 * track adds them to _drag within the travel, and the child positions, highlight and fading of
 * label and chevrons all follow from that one value. A release either locks the thumb at the far
 * end and calls the completion callback, or animates _drag back to zero. While _completing is set,
 * further steps and releases are ignored. Lengths are design values times _sf, which both children
 * must share.
 */
#include "app/screens/entry/welcome_slider.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/painters/jelly_border_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_paint.h"
#include "app/screens/entry/welcome_chevron_arrows.h"
#include "foundation/animation/curves.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

namespace {
using D = SlideToStartDesign;
}

SliderThumb::SliderThumb(QWidget* parent) : QWidget(parent), _spin(time::Duration{1000}) {
  setObjectName(QStringLiteral("welcome_slider_thumb"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::OpenHandCursor);
  _spinRepaint = _spin.addListener([this](double) { update(); });
  setScaleFactor(1);
}

void SliderThumb::setScaleFactor(double sf) {
  _sf = sf;
  // Rounded to whole pixels: 48.4 gives 48 at scale 1 and 73 at scale 1.5.
  const int side = static_cast<int>(std::round(D::kThumb * sf));
  setFixedSize(side, side);
  update();
}

void SliderThumb::setLoading(bool loading) {
  // A repeated call leaves a running spinner alone: dragEnd() sets loading itself, and the owner
  // may request it again through setCompleting().
  if (loading == _loading) {
    return;
  }
  _loading = loading;
  if (loading) {
    // Ends a drag still in progress, so later moves and the release of a held button report
    // nothing.
    _dragging = false;
    _spin.repeat();
  } else {
    _spin.stop();
  }
  update();
}

void SliderThumb::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  event->accept();
  _dragging = true;
  // Global, because the thumb moves under the pointer during a drag and local positions would
  // shift with it.
  _lastX = event->globalPosition().x();
  if (onDragStart) {
    onDragStart();
  }
}

void SliderThumb::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragging) {
    return;
  }
  event->accept();
  const double x = event->globalPosition().x();
  const double dx = x - _lastX;
  _lastX = x;
  if (dx != 0 && onDragUpdate) {
    onDragUpdate(dx);
  }
}

void SliderThumb::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_dragging) {
    return;
  }
  event->accept();
  _dragging = false;
  if (onDragEnd) {
    onDragEnd();
  }
}

void SliderThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  if (_loading) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(D::kLoadingThumb));
    // Capped at half the height, which gives a circle: at scale 1 the box is 48 high, so 24 wins
    // over 35.2.
    const double r = std::min(D::kLoadingRadius * _sf, box.height() / 2);
    painter.drawRoundedRect(box, r, r);
    const double s = D::kSpinner * _sf;
    EntryPaint::paintSpinner(painter, QRectF(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s)), Qt::black,
                             D::kSpinnerStroke * _sf, _spin.value());
    return;
  }
  // Loaded at the first paint that needs it, then shared by all thumbs.
  static QSvgRenderer arrow(entryAssetPath(QStringLiteral("assets/icons/slider_arrow.svg")));
  arrow.render(&painter, box);
}

SlideToStart::SlideToStart(std::function<void()> onComplete, std::function<void(double)> onProgress, QWidget* parent,
                           anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _onComplete(std::move(onComplete)),
      _onProgress(std::move(onProgress)),
      _resetController(D::kReset, scheduler) {
  setObjectName(QStringLiteral("welcome_slide_to_start"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Created before the thumb, so the thumb is stacked above it.
  _chevrons = new ChevronArrows(this, scheduler);
  _thumb = new SliderThumb(this);
  // A thumb caught while springing back stays where it is, and the new drag continues from there.
  _thumb->onDragStart = [this] { _resetController.stop(); };
  _thumb->onDragUpdate = [this](double dx) { dragUpdate(dx); };
  _thumb->onDragEnd = [this] { dragEnd(); };
  _resetTick = _resetController.addListener([this](double t) {
    static const anim::Curve easeOut = anim::cubic(0, 0, 0.58, 1);
    // Runs from the release point to 0: from 100, an eased value of 0.25 gives 75.
    _setDrag(_resetFrom + (0 - _resetFrom) * easeOut.transform(t));
  });
  // Comes last, as it sizes and places both children.
  setScaleFactor(1);
}

SlideToStart::~SlideToStart() = default;

QRectF SlideToStart::_track() const { return QRectF(D::kMargin, D::kMargin, D::kWidth * _sf, D::kHeight * _sf); }

void SlideToStart::setScaleFactor(double sf) {
  // The drag keeps its share of the travel.
  const double share = progress();
  // progress() depends on _sf through maxDrag(), so the share is read before this. Half the travel
  // is 106.8 at scale 1 and becomes 160.2 at 1.5.
  _sf = sf;
  setFixedSize(static_cast<int>(std::ceil(D::kWidth * sf)) + 2 * D::kMargin,
               static_cast<int>(std::ceil(D::kHeight * sf)) + 2 * D::kMargin);
  _thumb->setScaleFactor(sf);
  _chevrons->setScaleFactor(sf);
  _drag = share * maxDrag();
  _placeChildren();
  update();
}

void SlideToStart::setCompleting(bool completing) {
  _completing = completing;
  _thumb->setLoading(completing);
}

// Centred text grows equally both ways, so the nearer neighbour sets the limit for both halves. On
// the thumb's side that is 139 - 56.4 = 82.6, so the room at scale 1 is at most 2 * 82.6 - 12 =
// 153.2.
double SlideToStartDesign::labelRoom(double sf) {
  const double centre = kWidth / 2;
  const double thumbRight = kInset + kThumb;
  const double chevronsLeft = kWidth - kChevronsRight - ChevronArrowsDesign::rowWidth();
  return 2 * std::min(centre - thumbRight, chevronsLeft - centre) * sf - 2 * kLabelClearance * sf;
}

ui::FittedLine SlideToStart::fittedLabel() const {
  const ui::TextStyle style{ui::ZelkFonts::kRaleway, D::kLabelSize * _sf, 600, 1.0, QColor::fromRgba(D::kLabel)};
  return ui::fitLine(_label, style, D::labelRoom(_sf), D::kLabelMinSize * _sf, this);
}

void SlideToStart::setLabel(const QString& label) {
  _label = label;
  update();
}

double SlideToStart::progress() const {
  const double max = maxDrag();
  return max > 0 ? std::clamp(_drag / max, 0.0, 1.0) : 0.0;
}

// Does not clamp: dragUpdate() does so beforehand, and the spring back stays between its start and
// 0.
void SlideToStart::_setDrag(double drag) {
  _drag = drag;
  _placeChildren();
  update();
  if (_onProgress) {
    _onProgress(maxDrag() > 0 ? _drag / maxDrag() : 0.0);
  }
}

void SlideToStart::dragUpdate(double dx) {
  if (_completing) {
    return;
  }
  _setDrag(std::clamp(_drag + dx, 0.0, maxDrag()));
}

void SlideToStart::dragEnd() {
  if (_completing) {
    return;
  }
  // At scale 1 the travel is 213.6 and the threshold 170.88: a release at 171 completes, one at
  // 170 springs back.
  if (_drag >= D::kCompleteAt * maxDrag()) {
    // Set directly, not through _setDrag(), so that _completing is already true when the callbacks
    // run.
    _drag = maxDrag();
    _placeChildren();
    update();
    // From here on the thumb is the spinner and takes no drags.
    setCompleting(true);
    if (_onProgress) {
      _onProgress(1.0);
    }
    if (_onComplete) {
      _onComplete();
    }
    return;
  }
  // Stored before the animation starts, since its listener interpolates from this value.
  _resetFrom = _drag;
  _resetController.forward(0.0);
}

void SlideToStart::_placeChildren() {
  const QRectF track = _track();
  const double p = progress();
  // Only the widget's position is rounded; _drag keeps its fraction, so small steps add up without
  // drift.
  _thumb->move(QPointF(track.left() + D::kInset * _sf + _drag, track.center().y() - _thumb->height() / 2.0).toPoint());
  const double chevronsRight = track.right() - D::kChevronsRight * _sf;
  _chevrons->move(
      QPointF(chevronsRight - _chevrons->width(), track.center().y() - _chevrons->height() / 2.0).toPoint());
  // Reaches 0 at two thirds of the travel.
  _chevrons->setOpacity(1 - 1.5 * p);
}

void SlideToStart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = _track();
  const qreal dpr = devicePixelRatioF();
  const QSize px = (QSizeF(size()) * dpr).toSize();
  // Drawn again only when the size in device pixels changes; drag repaints reuse the image.
  if (_surface.isNull() || _surfaceSize != px) {
    _surface = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _surface.setDevicePixelRatio(dpr);
    _surface.fill(Qt::transparent);
    QPainter p(&_surface);
    ui::paintJellySurface(p, track, D::kRadius * _sf, _sf, ui::JellyDesign::standardShadows(_sf));
    _surfaceSize = px;
  }
  painter.drawImage(QPointF(0, 0), _surface);

  QPainterPath clip;
  clip.addRoundedRect(track, D::kRadius * _sf, D::kRadius * _sf);
  painter.setClipPath(clip);
  const double p = progress();
  // Ends at the thumb's right edge: 56.4 at rest and 270 at full travel, at scale 1.
  const double fillWidth = D::kInset * _sf + _drag + D::kThumb * _sf;
  const QRectF fill(track.left(), track.top(), fillWidth, track.height());
  QLinearGradient gradient(fill.topLeft(), fill.topRight());
  // The highlight grows with the drag, from invisible at rest to a peak alpha of 0.12 at the end.
  const double alphas[6] = {0, 0.05 * p, 0.12 * p, 0.12 * p, 0.05 * p, 0};
  const double stops[6] = {0, 0.15, 0.4, 0.7, 0.9, 1};
  for (int i = 0; i < 6; ++i) {
    QColor c(255, 255, 255);
    c.setAlphaF(alphas[i]);
    gradient.setColorAt(stops[i], c);
  }
  painter.fillRect(fill, gradient);

  // The label is gone at 0.4 of the travel, well before a release can complete.
  const double labelOpacity = std::clamp(1 - 2.5 * p, 0.0, 1.0);
  if (labelOpacity > 0 && !_label.isEmpty()) {
    painter.setOpacity(labelOpacity);
    const ui::FittedLine line = fittedLabel();
    const ui::TextBlock block(line.text, line.style, track.width(), Qt::AlignHCenter, this);
    block.paint(painter, QPointF(track.left(), track.center().y() - block.height() / 2));
  }
}

}  // namespace zelk::screens
