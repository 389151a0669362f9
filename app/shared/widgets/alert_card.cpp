/*
 * Draws an alert as a rounded card with an icon and wrapped text, and answers a press with a
 * ripple that grows and fades. Sizes are worked out from the window by AlertCardDesign::metrics(),
 * and AlertCardPainter uses them both to measure the height and to paint, so the two have to lay
 * the text out alike. A press sets off the ripple animations, their listeners ask for repaints,
 * and paintEvent() draws the card and the ripple from the current values.
 */
#include "app/shared/widgets/alert_card.h"

#include "app/core/services/responsive_utils.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"

#include <algorithm>
#include <cmath>

namespace zelk::app {
namespace {

using D = AlertCardDesign;

// Alpha comes first in a QRgb: 0x24 is 36 of 255, so this is white at about 14 percent.
constexpr QRgb kRipple = 0x24FFFFFF;

ui::TextStyle messageStyle(double fontSize) {
  QColor colour(Qt::white);
  colour.setAlphaF(D::kTextOpacity);
  return {ui::ZelkFonts::kRaleway, fontSize, D::kFontWeight, D::kLineHeight, colour};
}

// Shared by height() and paint(), so that the text wraps at the same width in both. A card 300
// wide with padding 16, icon 24 and gap 12 leaves 300 - 32 - 24 - 12 = 232. A card too narrow for
// these gives 0, not a negative width.
double textWidth(const AlertCardDesign::Metrics& m, double cardWidth) {
  return std::max(0.0, cardWidth - 2 * m.paddingX - m.iconSize - m.iconGap);
}

}  // namespace

QRgb AlertCardDesign::accent(AlertType type) {
  switch (type) {
    case AlertType::error:
      return 0xFFFF4444;
    case AlertType::success:
      return 0xFF44FF44;
    case AlertType::info:
      return 0xFF888888;
  }
  // Reached only by a value outside the enumerators.
  return 0xFF888888;
}

AlertCardDesign::Metrics AlertCardDesign::metrics(QSizeF window) {
  using U = ResponsiveUtils;
  return {U::scaleWidth(window, kMargin), U::scaleWidth(window, kPaddingX), U::scaleHeight(window, kPaddingY),
          U::scaleMin(window, kRadius),   U::scaleMin(window, kIconSize),   U::scaleWidth(window, kIconGap),
          U::fontSize(window, kFontBase)};
}

double AlertCardPainter::height(const AlertCardDesign::Metrics& m, double width, const QString& message,
                                const QPaintDevice* device) {
  const ui::TextBlock text(message, messageStyle(m.fontSize), textWidth(m, width), Qt::AlignLeft, device);
  // A short message can be lower than the icon, so the taller of the two sets the row.
  return 2 * m.paddingY + std::max(m.iconSize, text.height());
}

void AlertCardPainter::paintIcon(QPainter& painter, const QRectF& box, AlertType type) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 24-unit grid, as icon glyphs are.
  const double u = box.width() / 24;
  // In a box 48 wide u is 2, so (12, 11) lies 24 to the right of its top left corner and 22 below.
  // The height uses the same unit, so the box has to be square.
  auto at = [&](double x, double y) { return QPointF(box.left() + x * u, box.top() + y * u); };
  const QColor colour = QColor::fromRgba(AlertCardDesign::accent(type));
  QPen pen(colour, 2.2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (type) {
    case AlertType::error:
      painter.drawLine(at(6.5, 6.5), at(17.5, 17.5));
      painter.drawLine(at(17.5, 6.5), at(6.5, 17.5));
      break;
    case AlertType::success: {
      QPainterPath check(at(4.8, 12.6));
      check.lineTo(at(9.4, 17.2));
      check.lineTo(at(19.2, 7.4));
      painter.drawPath(check);
      break;
    }
    case AlertType::info:
      pen.setWidthF(2 * u);
      painter.setPen(pen);
      painter.drawEllipse(QRectF(at(3, 3), at(21, 21)));
      painter.drawLine(at(12, 11), at(12, 16.6));
      // The dot is filled without an outline, since a pen would add half its width to the radius.
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      painter.drawEllipse(at(12, 7.9), 1.25 * u, 1.25 * u);
      break;
  }
}

void AlertCardPainter::paint(QPainter& painter, const QRectF& card, const AlertCardDesign::Metrics& m, AlertType type,
                             const QString& message) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen 1 wide covers half a unit on each side of its path, so the inset of 0.5 keeps the border
  // inside the card. The radius shrinks by the same amount to keep the corners even.
  const QPainterPath shape = paint::roundedRectPath(card.adjusted(0.5, 0.5, -0.5, -0.5), m.radius - 0.5);
  painter.fillPath(shape, QColor::fromRgba(D::kFill));
  QColor border(Qt::white);
  border.setAlphaF(D::kBorderOpacity);
  painter.setPen(QPen(border, 1));
  painter.drawPath(shape);

  const ui::TextBlock text(message, messageStyle(m.fontSize), textWidth(m, card.width()), Qt::AlignLeft,
                           painter.device());
  const double rowHeight = std::max(m.iconSize, text.height());
  const double rowTop = card.top() + m.paddingY;
  const double left = card.left() + m.paddingX;
  // Icon and text are each centred in the row: beside a text 40 high, an icon of 24 starts (40 -
  // 24) / 2 = 8 below rowTop.
  paintIcon(painter, QRectF(left, rowTop + (rowHeight - m.iconSize) / 2, m.iconSize, m.iconSize), type);
  text.paint(painter, QPointF(left + m.iconSize + m.iconGap, rowTop + (rowHeight - text.height()) / 2));
}

AlertCard::AlertCard(AlertType type, QString message, std::function<void()> onTap, QWidget* parent,
                     anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _type(type),
      _message(std::move(message)),
      _onTap(std::move(onTap)),
      _rippleGrow(D::kRipple, scheduler),
      _rippleFade(D::kRipple, scheduler) {
  setObjectName(QStringLiteral("alert_card"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
  _growRepaint = _rippleGrow.addListener([this](double) { update(); });
  _fadeRepaint = _rippleFade.addListener([this](double) { update(); });
  new ui::TapHandler(this, ui::TapHandler::wholeWidget(this),
                     {[this](int, QPointF at) {
                        _rippleCentre = at;
                        // Full strength and growth from 0, so a new press begins a whole ripple
                        // wherever the last one stood.
                        _rippleFade.setValue(1);
                        _rippleGrow.forward(0.0);
                      },
                      [this](int, QPointF) {
                        _rippleFade.reverse();
                        // Calls a local copy, so the callable stays alive even if the callback
                        // replaces or destroys the card's own. The fade is started first, so no
                        // member is touched after the call.
                        if (const auto onTap = _onTap) {
                          onTap();
                        }
                      },
                      [this](int) { _rippleFade.reverse(); }});
}

QSizeF AlertCard::_windowSize() const { return window() ? QSizeF(window()->size()) : QSizeF(size()); }

double AlertCard::heightFor(QSizeF window) const {
  const auto m = D::metrics(window);
  // Assumes a card as wide as the window less a margin on each side; at another width the text may
  // wrap differently and need another height.
  return AlertCardPainter::height(m, window.width() - 2 * m.margin, _message, this);
}

void AlertCard::setOpacity(double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  // Compared after clamping, so 1.5 on a card already at 1 asks for no repaint.
  if (opacity == _opacity) {
    return;
  }
  _opacity = opacity;
  update();
}

void AlertCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_opacity <= 0) {
    return;
  }
  painter.setOpacity(_opacity);
  // Metrics follow the window and not the card, as in heightFor().
  const auto m = D::metrics(_windowSize());
  const QRectF card(rect());
  AlertCardPainter::paint(painter, card, m, _type, _message);
  // Growth is still 0 right after a press, so a running animation counts as well.
  if (_rippleFade.value() > 0 && (_rippleGrow.isAnimating() || _rippleGrow.value() > 0)) {
    // Distance from the press to the farthest corner, so the full circle covers the card. On a
    // card of 300 by 80 pressed at (100, 20) it is hypot(200, 60), about 209.
    const double reach = std::hypot(std::max(_rippleCentre.x(), card.width() - _rippleCentre.x()),
                                    std::max(_rippleCentre.y(), card.height() - _rippleCentre.y()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(paint::roundedRectPath(card, m.radius));
    // setOpacity() replaces the earlier value, so the card's own opacity is multiplied in again:
    // 0.5 with a fade of 0.4 gives 0.2.
    painter.setOpacity(_opacity * _rippleFade.value());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kRipple));
    const double r = reach * anim::curves::easeOutCubic().transform(_rippleGrow.value());
    painter.drawEllipse(_rippleCentre, r, r);
  }
}

}  // namespace zelk::app
