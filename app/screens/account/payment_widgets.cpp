/*
 * Draws one plan row as a radio button and animates its knob. A single controller value from 0 to
 * 1, together with the direction of the run, determines the knob's whole look through knobAt;
 * setSelected starts the runs, and each tick asks for a repaint. Painting has three layers: a base
 * image kept per size and pixel ratio, a row picture kept per knob look, and texts drawn anew over
 * both. A tap only reports to the owner, and the row changes once the owner calls setSelected.
 */
#include "app/screens/account/payment_widgets.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

using D = PlanRadioDesign;

// The weights in each sequence add up to 100, so they read as percentages of the run: the scale
// turns at 0.55 and 0.75, and the glow peaks at 0.4 before settling at half strength. At 0
// everything is 0, and at 1 the look is scale 1, opacity 1 and glow 0.5 in both directions, so
// only a knob in motion depends on the reversing flag.
KnobLook PlanRadioOption::knobAt(double v, bool reversing) {
  static const anim::TweenSequence scale({{{0.0, 1.18}, anim::curves::easeOutCubic(), 55},
                                          {{1.18, 0.92}, anim::curves::easeInOut(), 20},
                                          {{0.92, 1.0}, anim::curves::easeOutCubic(), 25}});
  static const anim::TweenSequence glow(
      {{{0.0, 1.0}, anim::curves::easeOut(), 40}, {{1.0, 0.5}, anim::curves::easeInOut(), 60}});
  KnobLook look;
  look.scale = scale.at(v);
  look.glow = glow.at(v);
  // Growing in, the dot is opaque early; fading out, it follows the whole run.
  look.opacity =
      reversing ? anim::curves::easeIn().transform(v) : anim::interval(0.0, 0.35, anim::curves::easeOut()).transform(v);
  return look;
}

PlanRadioOption::PlanRadioOption(bool selected, std::function<void()> onTap, QWidget* parent,
                                 anim::FrameScheduler& scheduler)
    : QWidget(parent), _selected(selected), _onTap(std::move(onTap)), _knobController(D::kSelect, scheduler) {
  setAttribute(Qt::WA_NoSystemBackground);
  // Puts the knob straight at its resting look, so a row created as selected does not play the
  // selection run.
  _knobController.setValue(selected ? 1.0 : 0.0);
  _repaint = _knobController.addListener([this](double) { update(); });
  // Gives the widget a valid size until the owner sets the real unit.
  setUnit(1);
  new ui::TapHandler(this, ui::TapHandler::wholeWidget(this), [this] {
    // Calls a local copy, so the function stays alive to its end even if it replaces the stored
    // callback or destroys this row. An empty callback makes the tap do nothing.
    if (const auto onTap = _onTap) {
      onTap();
    }
  });
}

void PlanRadioOption::setTexts(const QString& title, const QString& price, const QString& subtitle) {
  // Equal texts cost no repaint. New ones need only an update, since the texts are not part of the
  // kept picture and leave it valid.
  if (title == _title && price == _price && subtitle == _subtitle) {
    return;
  }
  _title = title;
  _price = price;
  _subtitle = subtitle;
  update();
}

void PlanRadioOption::setSelected(bool selected) {
  // Without this, choosing the chosen row again would replay its run from an empty knob.
  if (selected == _selected) {
    return;
  }
  _selected = selected;
  if (selected) {
    // The direction and the duration are set before the run starts, so its first tick already uses
    // the right curve and speed. Selecting starts from 0, whatever is left of an earlier fade-out;
    // deselecting goes back from where the knob stands.
    _reversing = false;
    _knobController.setDuration(D::kSelect);
    _knobController.forward(0.0);
  } else {
    _reversing = true;
    _knobController.setDuration(D::kDeselect);
    _knobController.reverse();
  }
  update();
}

void PlanRadioOption::setUnit(double unit) {
  // A unit of zero or less falls back to 1. The size is rounded up, so a fractional width such as
  // 350.2 gives 351 pixels and the right edge is not cut off.
  _unit = unit > 0 ? unit : 1;
  const QSize size(static_cast<int>(std::ceil(D::kWidth * _unit)), static_cast<int>(std::ceil(D::kHeight * _unit)));
  if (size != this->size()) {
    resize(size);
  }
  update();
}

KnobLook PlanRadioOption::knob() const { return knobAt(_knobController.value(), _reversing); }

void PlanRadioOption::showEvent(QShowEvent* event) {
  // Read again at each show, so the knob's ticking fits the place where the row is now shown.
  _knobController.setTickerMode(anim::tickerModeFor(this));
  QWidget::showEvent(event);
}

void PlanRadioOption::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The knob's glow is blurred anew with every change of its look; frames where only the
  // background beneath moved copy the row's picture. The texts are drawn over it here, as
  // text blends onto the translucent row differently than onto what shows through it.
  const KnobLook look = knob();
  // Seventeen significant digits tell any two doubles apart, so even a tiny step of the run gives
  // a new key and a fresh picture, while a knob at rest keeps its key.
  const QString key = QStringLiteral("%1|%2|%3|%4")
                          .arg(_unit, 0, 'g', 17)
                          .arg(look.scale, 0, 'g', 17)
                          .arg(look.opacity, 0, 'g', 17)
                          .arg(look.glow, 0, 'g', 17);
  _picture.draw(painter, event->region(), size(), key, [this, look](QPainter& p) { _paintRow(p, look); });
  _paintTexts(painter);
}

void PlanRadioOption::_paintRow(QPainter& p, const KnobLook& look) {
  p.setRenderHint(QPainter::Antialiasing);
  const double u = _unit;
  // Measured from the unit and not from the widget, whose size is rounded up. _paintTexts computes
  // the same box and knob box, so a change to one must be made in both or the title drifts from
  // the knob.
  const QRectF box(0, 0, D::kWidth * u, D::kHeight * u);
  const double radius = D::kRadius * u;
  const QRectF knobBox(D::kInset * u, (box.height() - D::kKnob * u) / 2, D::kKnob * u, D::kKnob * u);
  const qreal dpr = devicePixelRatioF();
  const QString key = QStringLiteral("%1/%2").arg(u).arg(dpr);
  if (key != _baseKey) {
    // The row's surface, rim and knob socket never move: drawn once per size.
    _baseKey = key;
    // Allocated in device pixels and then given the ratio, so the drawing below can stay in
    // logical units. A new QImage holds undefined pixels, which is why it is cleared first.
    _base = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    _base.setDevicePixelRatio(dpr);
    _base.fill(Qt::transparent);
    QPainter b(&_base);
    b.setRenderHint(QPainter::Antialiasing);
    const double s = D::kShadow * u;
    // Painted from the bottom up: the shadow, the surface over it, the knob's disc and ring, and
    // the rim last.
    paint::paintOuterShadows(b, box, radius, ui::ZelkShadows::of(s));
    b.fillPath(paint::roundedRectPath(box, radius), QColor::fromRgba(D::kFill));
    QLinearGradient disc(knobBox.topLeft(), knobBox.bottomRight());
    disc.setColorAt(0, QColor::fromRgba(0xFF080808));
    disc.setColorAt(0.12, QColor::fromRgba(0xFF161616));
    disc.setColorAt(1, QColor::fromRgba(0xFF222222));
    b.setPen(Qt::NoPen);
    b.setBrush(disc);
    b.drawEllipse(knobBox);
    {
      // The ring's painter draws from the origin, so the painter is moved to the knob; the saver
      // undoes that before the rim, which needs the row's own origin.
      paint::PainterSaver ring(b);
      b.translate(knobBox.topLeft());
      ui::SweepGradientCircleBorderPainter(D::kRingStroke * u, D::kRingBright, D::kRingDim).paint(b, knobBox.size());
    }
    ui::RRectGradientBorderPainter(D::kBorderStroke * u, radius,
                                   {QPointF(0.4, -1.0),
                                    QPointF(0.3, 0.0),
                                    {{0.0, QColor::fromRgba(0x26FFFFFF)}, {1.0, QColor::fromRgba(0x1AFFFFFF)}}})
        .paint(b, box.size());
  }
  p.drawImage(0, 0, _base);
  // An unselected row at rest has opacity 0 and skips the dot and its blur altogether.
  if (look.opacity > 0) {
    paint::PainterSaver dot(p);
    p.setOpacity(std::min(1.0, look.opacity));
    // With the origin at the knob's centre and the circle laid out around it, scaling makes the
    // dot grow from its middle and not from a corner.
    p.translate(knobBox.center());
    p.scale(look.scale, look.scale);
    const double d = D::kDot * u;
    const QRectF circle(-d / 2, -d / 2, d, d);
    // The glow sets both the strength and the width of the halo. At its peak of 1 the alpha is 0.6
    // * 255 = 153 with the full blur; at rest, with 0.5, both are halved.
    const double glowAlpha = std::clamp(0.6 * look.glow, 0.0, 1.0);
    if (look.glow > 0) {
      paint::paintOuterShadow(
          p, circle, d / 2,
          {QColor(255, 255, 255, static_cast<int>(std::lround(glowAlpha * 255))), {}, D::kDotBlur * u * look.glow, 0});
    }
    p.setBrush(Qt::white);
    p.drawEllipse(circle);
  }
}

void PlanRadioOption::_paintTexts(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const double u = _unit;
  const QRectF box(0, 0, D::kWidth * u, D::kHeight * u);
  const QRectF knobBox(D::kInset * u, (box.height() - D::kKnob * u) / 2, D::kKnob * u, D::kKnob * u);
  // Title, and the price over the yearly total at the right.
  const double textLeft = knobBox.right() + D::kKnobGap * u;
  const double right = box.width() - D::kInset * u;
  const ui::TextStyle title{ui::ZelkFonts::kInter, D::kTitleSize * u, 600, D::kTitleLineHeight, Qt::white};
  const ui::TextStyle price{ui::ZelkFonts::kInter, D::kTitleSize * u, 700, D::kTitleLineHeight, Qt::white};
  const ui::TextStyle subtitle{ui::ZelkFonts::kInter, D::kSubtitleSize * u, 400, D::kSubtitleLineHeight,
                               QColor::fromRgba(D::kSubtitleColor)};
  const ui::TextBlock priceBlock(_price, price, right - textLeft, Qt::AlignRight, p.device());
  const ui::TextBlock subtitleBlock(_subtitle, subtitle, right - textLeft, Qt::AlignRight, p.device());
  // The price and the subtitle are centred as one block with the gap between them, so neither line
  // sits on the row's middle by itself.
  const double pair = priceBlock.height() + D::kPairGap * u + subtitleBlock.height();
  const double pairTop = (box.height() - pair) / 2;
  priceBlock.paint(p, QPointF(textLeft, pairTop));
  subtitleBlock.paint(p, QPointF(textLeft, pairTop + priceBlock.height() + D::kPairGap * u));
  // The title gets what the wider of the two right-hand texts leaves. With 200 available and texts
  // 80 and 60 wide it gets 120; with a text of 230 the difference is negative and becomes 0, which
  // the next step raises to 1 so that the block has a positive width.
  const double titleWidth =
      std::max(0.0, right - textLeft - std::max(priceBlock.naturalWidth(), subtitleBlock.naturalWidth()));
  const ui::TextBlock titleBlock(_title, title, std::max(1.0, titleWidth), Qt::AlignLeft, p.device());
  // Centred by its own measured height, so a title that takes more lines stays in the middle of
  // the row.
  titleBlock.paint(p, QPointF(textLeft, (box.height() - titleBlock.height()) / 2));
}

}  // namespace zelk::screens
