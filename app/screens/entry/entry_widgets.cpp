/*
 * A text link and a pill button that take their measures from setDesign and fix their own size
 * accordingly. The other setters store a value and request a repaint, apart from the link's
 * setText, which has to measure again. While the button is busy, its spin controller drives the
 * repaints and the face shows a spinner in place of the label.
 */
#include "app/screens/entry/entry_widgets.h"

#include "app/core/widgets/buttons/tap_handler.h"
#include "app/screens/entry/entry_paint.h"
#include "app/core/theme/zelk_fonts.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

TapLink::TapLink(QString text, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_NoSystemBackground);
  new ui::TapHandler(this, ui::TapHandler::wholeWidget(this), [this] {
    if (_onTap) {
      _onTap();
    }
  });
}

void TapLink::setText(const QString& text) {
  _text = text;
  // The fixed size depends on the text, so the stored design is applied again to measure it.
  setDesign(_style, _padX, _padY, _underlined);
}

void TapLink::setDesign(const ui::TextStyle& style, double padX, double padY, bool underlined) {
  _style = style;
  _padX = padX;
  _padY = padY;
  _underlined = underlined;
  const ui::TextBlock block(_text, _style, 100000, Qt::AlignLeft, this);
  // Rounded up so that nothing is cut off: a natural width of 61.2 with 8 of padding on each side
  // gives 78.
  setFixedSize(static_cast<int>(std::ceil(block.naturalWidth() + 2 * padX)),
               static_cast<int>(std::ceil(block.height() + 2 * padY)));
  update();
}

void TapLink::setOpacity(double opacity) {
  // An animation that repeats the same value causes no repaint.
  if (opacity != _opacity) {
    _opacity = opacity;
    update();
  }
}

void TapLink::paintEvent(QPaintEvent*) {
  // Only the painting is skipped; the widget keeps its size and its tap handler.
  if (_opacity <= 0) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setOpacity(std::clamp(_opacity, 0.0, 1.0));
  // One pixel more than the space between the paddings, so that a rounding difference cannot wrap
  // the last word.
  const ui::TextBlock block(_text, _style, width() - 2 * _padX + 1, Qt::AlignLeft, this);
  block.paint(painter, QPointF(_padX, _padY));
  if (_underlined) {
    const QFontMetricsF metrics(_style.font(this));
    // The baseline is found from the middle of the block, which suits a single line: with ascent
    // 12 and descent 4 it lies 4 below the middle.
    const double baseline = _padY + block.height() / 2 + (metrics.ascent() - metrics.descent()) / 2;
    // The thickness follows the text size but stays at least 1: size 28 gives 2.
    painter.setPen(QPen(_style.color, std::max(1.0, _style.size / 14)));
    const double y = baseline + metrics.underlinePos();
    painter.drawLine(QPointF(_padX, y), QPointF(_padX + block.naturalWidth(), y));
  }
}

ActivateButton::ActivateButton(QString label, std::function<void()> onPressed, QWidget* parent)
    : ui::JellyButton([this](QPainter& p, const QRectF& r) { _paintFace(p, r); }, std::move(onPressed), parent),
      _label(std::move(label)),
      _spin(time::Duration{1000}) {
  setPressedScale(0.92);
  setSpring(600, 12);
  setCursor(Qt::PointingHandCursor);
  _spinRepaint = _spin.addListener([this](double) { update(); });
}

void ActivateButton::setLabel(const QString& label) {
  _label = label;
  update();
}

void ActivateButton::setBusy(bool busy) {
  // Setting the same state twice must not restart a spinner that is already turning.
  if (busy == _busy) {
    return;
  }
  _busy = busy;
  // A disabled widget gets no mouse input from Qt, so the button cannot be pressed again while
  // busy.
  setEnabled(!busy);
  if (busy) {
    _spin.repeat();
  } else {
    _spin.stop();
  }
  update();
}

void ActivateButton::setDesign(double width, double height, double sf) {
  _sf = sf;
  // The shadow spills 14 px beyond the face: the widget is the face, the shadow is clipped
  // to what the parent shows around it.
  setFixedSize(static_cast<int>(std::round(width * sf)), static_cast<int>(std::round(height * sf)));
  update();
}

void ActivateButton::setOpacity(double opacity) {
  if (opacity != _opacity) {
    _opacity = opacity;
    update();
  }
}

void ActivateButton::_paintFace(QPainter& painter, const QRectF& rect) const {
  using D = PillButtonDesign;
  if (_opacity <= 0) {
    return;
  }
  paint::ScopedOpacity faded(painter, std::clamp(_opacity, 0.0, 1.0));
  painter.setRenderHint(QPainter::Antialiasing);
  // Capped at half the height, where the ends become full half circles.
  const double r = std::min(D::kRadius * _sf, rect.height() / 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(D::kFill));
  painter.drawRoundedRect(rect, r, r);
  if (_busy) {
    // The spinner keeps its size in logical pixels, while the label's size below follows _sf.
    const QRectF box(rect.center() - QPointF(D::kSpinner / 2, D::kSpinner / 2), QSizeF(D::kSpinner, D::kSpinner));
    EntryPaint::paintSpinner(painter, box, Qt::black, D::kSpinnerStroke, _spin.value());
    return;
  }
  const ui::TextStyle style{ui::ZelkFonts::kRaleway, D::kLabelSize * _sf, 600, 1.3, Qt::black};
  const ui::TextBlock block(_label, style, rect.width(), Qt::AlignHCenter, painter.device());
  // The block centres the label across the face itself; the vertical centring comes from its
  // measured height.
  block.paint(painter, QPointF(rect.left(), rect.center().y() - block.height() / 2));
}

}  // namespace zelk::screens
