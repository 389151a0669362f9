/*
 * Draws a pill-shaped button with a centred label and runs a callback when it is tapped. The
 * widget holds the text, the height and the callback, and hands the first two to a stateless
 * painter on each paint event. The setters store the new value and schedule a repaint, so nothing
 * is drawn until the event loop delivers it.
 */
#include "app/core/widgets/buttons/connect_button.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"

#include <cmath>

namespace zelk::ui {

using D = ConnectButtonSmallDesign;

void ConnectButtonSmallPainter::paint(QPainter& painter, const QRectF& box, const QString& text) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  // The border's line sits inside the box.
  const double half = D::kBorderWidth / 2;
  const QRectF inner = box.adjusted(half, half, -half, -half);
  // The stroke reaches half its width beyond this path, so the radius shrinks by the same half to
  // leave the outer edge rounded at kRadius.
  const QPainterPath pill = paint::roundedRectPath(inner, D::kRadius - half);
  painter.fillPath(pill, QColor::fromRgba(D::kFill));
  painter.setPen(QPen(QColor::fromRgba(D::kBorder), D::kBorderWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(pill);
  const TextStyle style{ZelkFonts::kRaleway, D::kFontSize, D::kFontWeight, D::kLineHeight, QColor::fromRgba(D::kLabel)};
  const TextBlock label(text, style, box.width(), Qt::AlignHCenter, painter.device());
  // Centres the label by its measured height: in a box 48 high, a label of 20 starts 14 below the
  // top.
  label.paint(painter, QPointF(box.left(), box.center().y() - label.height() / 2));
}

ConnectButtonSmall::ConnectButtonSmall(std::function<void()> onTap, QString text, double height, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _text(std::move(text)), _height(height) {
  setObjectName(QStringLiteral("connect_button_small"));
  setAttribute(Qt::WA_NoSystemBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Widget heights are whole pixels, so a fractional height is rounded up to keep the pill from
  // being cut off: 47.5 gives 48.
  setFixedHeight(static_cast<int>(std::ceil(_height)));
  setCursor(Qt::PointingHandCursor);
  new TapHandler(this, TapHandler::wholeWidget(this), [this] {
    // Calls a copy, so the function stays alive even if the callback destroys this button. An
    // empty callback makes the tap do nothing.
    if (const auto onTap = _onTap) {
      onTap();
    }
  });
}

void ConnectButtonSmall::setText(const QString& text) {
  _text = text;
  update();
}

void ConnectButtonSmall::setButtonHeight(double height) {
  _height = height;
  setFixedHeight(static_cast<int>(std::ceil(_height)));
  update();
}

// No preferred width: the expanding policy lets the layout set it.
QSize ConnectButtonSmall::sizeHint() const { return QSize(0, static_cast<int>(std::ceil(_height))); }

void ConnectButtonSmall::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Uses the exact height, not the rounded one of the widget.
  ConnectButtonSmallPainter::paint(painter, QRectF(0, 0, width(), _height), _text);
}

}  // namespace zelk::ui
