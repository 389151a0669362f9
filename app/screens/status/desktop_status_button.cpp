/*
 * Draws and runs a rounded button whose widget is larger than its visible face, because the
 * contents margins hold the shadows. setStyle() derives those margins from the style and resizes
 * the widget around the face; painting, hit testing and placement then all start from
 * faceOffset(). A tap restarts the scale controller, whose ticks only request a repaint, and
 * paintEvent() turns the current value into a scale. Until a style is set the face has no size.
 */
#include "app/screens/status/desktop_status_button.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/jelly_border_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

using D = DesktopStatusButtonDesign;

std::vector<paint::BoxShadow> DesktopStatusButtonDesign::faceShadows(const Style& style) {
  if (!style.shadows.empty()) {
    return style.shadows;
  }
  // Offsets and blurs grow with the height: a face 80 high gives d = 18, so the shadows drop by
  // 1.8, 7.2 and 18.
  const double d = kShadowUnit * style.height;
  return {{QColor::fromRgba(0x0D000000), {0, 0.1 * d}, 0, 0},
          {QColor::fromRgba(0x0D000000), {0, 0.4 * d}, 0.4 * d, 0},
          {QColor::fromRgba(0x1A000000), {0, d}, d, 0}};
}

void DesktopStatusButtonPainter::paint(QPainter& painter, const D::Style& style, const QString& label, double scale) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face(0, 0, style.width, style.height);
  // Scaling between two opposite translations keeps the centre fixed. At 0.88 a face 400 wide has
  // its left edge move in by 24.
  painter.translate(face.center());
  painter.scale(scale, scale);
  painter.translate(-face.center());
  paint::paintOuterShadows(painter, face, style.radius, D::faceShadows(style));
  painter.fillPath(paint::roundedRectPath(face, style.radius),
                   style.isDark ? QColor::fromRgba(D::kDarkFace) : QColor(Qt::white));
  if (style.isDark) {
    // The jelly painters take a canvas that exceeds the face by kMargin on each side, so the
    // origin moves back by the same margin to keep the rim on the face's edge.
    const QSizeF canvas(style.width + 2 * ui::JellyDesign::kMargin, style.height + 2 * ui::JellyDesign::kMargin);
    paint::PainterSaver rim(painter);
    painter.translate(-ui::JellyDesign::kMargin, -ui::JellyDesign::kMargin);
    ui::JellyGradientBorderPainter(style.width, style.height, style.radius, D::kStrokeWidth * style.scaleFactor)
        .paint(painter, canvas);
    // Declared after the rim is drawn and ended by this block, so it dims the inner shadow but
    // neither the rim nor the label.
    paint::ScopedOpacity faded(painter, D::kInnerShadowOpacity);
    ui::JellyInnerShadowPainter(style.width, style.height, style.radius,
                                ui::JellyDesign::standardShadows(style.scaleFactor))
        .paint(painter, canvas);
  }
  const ui::TextStyle text{ui::ZelkFonts::kRaleway, style.fontSize, D::kWeight, D::kLineHeight,
                           style.isDark ? QColor(Qt::white) : QColor(Qt::black)};
  const ui::TextBlock block(label, text, face.width(), Qt::AlignHCenter, painter.device());
  block.paint(painter, QPointF(0, (face.height() - block.height()) / 2));
}

DesktopStatusButton::DesktopStatusButton(QString label, std::function<void()> onTap, QWidget* parent,
                                         anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _label(std::move(label)),
      _onTap(std::move(onTap)),
      _scaleController(D::kBounce, scheduler),
      _scaleAnimation({{{1.0, 0.88}, anim::curves::easeInCubic(), 20}, {{0.88, 1.0}, anim::curves::elasticOut(), 80}}) {
  setAttribute(Qt::WA_NoSystemBackground);
  _repaint = _scaleController.addListener([this](double) { update(); });
  new ui::TapHandler(this, ui::TapHandler::area([this](QPointF at) { return _onFace(at); }), [this] {
    if (_style.bounces) {
      _scaleController.forward(0.0);
    }
    // The local copy keeps the callable alive while it runs, even if it deletes this button. An
    // empty callback is skipped.
    if (const auto onTap = _onTap) {
      onTap();
    }
  });
}

void DesktopStatusButton::setStyle(const D::Style& style) {
  // The status screen sets the style again on each entrance tick, so an equal one must not touch
  // the geometry.
  if (style == _style) {
    return;
  }
  // Read before the margins change: the face's place in the parent is kept, and the widget grows
  // or shrinks around it.
  const QPoint faceAt = geometry().topLeft() + faceOffset();
  _style = style;
  double side = 0, top = 0, bottom = 0;
  for (const auto& s : D::faceShadows(style)) {
    // Three sigmas cover the visible blur. A lone shadow with reach 30 and a downward offset of 18
    // needs 30 at the sides, 12 above and 48 below, which px() turns into 31, 13 and 49.
    const double reach = 3 * paint::sigmaFromBlurRadius(s.blurRadius);
    side = std::max(side, reach);
    top = std::max(top, reach - s.offset.y());
    bottom = std::max(bottom, reach + s.offset.y());
  }
  auto px = [](double v) { return static_cast<int>(std::ceil(std::max(0.0, v))) + 1; };
  setContentsMargins(px(side), px(top), px(side), px(bottom));
  setGeometry(QRect(faceAt - faceOffset(), sizeHint()));
  update();
}

void DesktopStatusButton::setLabel(const QString& label) {
  _label = label;
  update();
}

void DesktopStatusButton::placeFaceAt(const QPoint& topLeft) { setGeometry(QRect(topLeft - faceOffset(), sizeHint())); }

double DesktopStatusButton::pressScale() const {
  return _style.bounces ? _scaleAnimation.at(_scaleController.value()) : 1.0;
}

QSize DesktopStatusButton::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(_style.width)), static_cast<int>(std::ceil(_style.height)))
      .grownBy(contentsMargins());
}

void DesktopStatusButton::showEvent(QShowEvent* event) {
  _scaleController.setTickerMode(anim::tickerModeFor(this));
  QWidget::showEvent(event);
}

// Tests the face's full rectangle, corners included, so taps on the shadow margins are ignored.
bool DesktopStatusButton::_onFace(const QPointF& at) const {
  return QRectF(QPointF(faceOffset()), QSizeF(_style.width, _style.height)).contains(at);
}

void DesktopStatusButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.translate(faceOffset());
  DesktopStatusButtonPainter::paint(painter, _style, _label, pressScale());
}

}  // namespace zelk::screens
