/*
 * Paints the plan card in three layers that change at different rates: a still image of gold,
 * panel and glows, the face with its moving texts, and the glare on top. A change of plan sets off
 * a content controller for the old price and the lower line, and one switch controller for each
 * text that differs; their ticks ask for a repaint. paintEvent turns those values into a key, and
 * the face is redrawn for a new key, taking the still image from its own cache. The glare stays
 * outside both caches.
 */
#include "app/screens/account/payment_card.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/account/account_paint.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

using D = PaymentCardDesign;

namespace {

// Measured with the font for the target device, so the width matches what drawAtBaseline draws
// there. The const_cast is needed because QFontMetricsF takes a non-const device.
double textWidth(const QString& text, const ui::TextStyle& style, const QPaintDevice* device) {
  return QFontMetricsF(style.font(device), const_cast<QPaintDevice*>(device)).horizontalAdvance(text);
}

// `at` is the left end of the baseline, not the top of a line box, so texts of different sizes can
// stand on one line.
void drawAtBaseline(QPainter& p, const QString& text, const ui::TextStyle& style, const QPointF& at) {
  p.setFont(style.font(p.device()));
  p.setPen(style.color);
  p.drawText(at, text);
}

}  // namespace

// The parts overlap in time. The monthly line is gone by v = 0.5 while the savings line starts to
// show at 0.15, so at 0.3 both are partly visible, each with its own sideways shift. Movement and
// fade have separate intervals: the savings line already moves from 0.1. At v = 0 the old price is
// hidden and 8 pixels low; at 1 it is in place.
PaymentCardLook PaymentCardLook::at(double v) {
  PaymentCardLook l;
  l.oldPriceOpacity = std::clamp(anim::interval(0.0, 0.7, anim::curves::easeOut()).transform(v), 0.0, 1.0);
  l.oldPriceRise = D::kOldPriceRise * (1 - anim::interval(0.0, 0.8, anim::curves::easeOut()).transform(v));
  l.savingsOpacity = std::clamp(anim::interval(0.15, 0.85, anim::curves::easeOut()).transform(v), 0.0, 1.0);
  l.savingsShift = D::kSavingsShift * (1 - anim::interval(0.1, 0.9, anim::curves::easeOut()).transform(v));
  l.monthlyOpacity = std::clamp(1 - anim::interval(0.0, 0.5, anim::curves::easeIn()).transform(v), 0.0, 1.0);
  l.monthlyShift = D::kSavingsShift * anim::interval(0.0, 0.6, anim::curves::easeIn()).transform(v);
  return l;
}

// Maps a cycle of 0 to 1 to a band centre from -1 to 2 along the box, with 0.15 of band on either
// side. The band touches the box only for a glare between about 0.283 and 0.717, so the rest of
// the cycle needs no repaint.
bool glareShows(double glare) {
  const double x = 3 * glare - 1;
  return x + 0.15 > 0 && x - 0.15 < 1;
}

void paintGlareSweep(QPainter& painter, const QRectF& box, double radius, double glare) {
  if (!glareShows(glare)) {
    return;
  }
  const double x = 3 * glare - 1;
  QLinearGradient band(box.topLeft(), box.bottomRight());
  // QGradient accepts stops only from 0 to 1, hence the clamps for a band partly off the box. At
  // glare 0.5 the centre is 0.5 and the band runs from 0.35 to 0.65.
  band.setColorAt(std::clamp(x - 0.15, 0.0, 1.0), QColor::fromRgba(0x00FFFFFF));
  band.setColorAt(std::clamp(x, 0.0, 1.0), QColor::fromRgba(0x55FFFFFF));
  band.setColorAt(std::clamp(x + 0.15, 0.0, 1.0), QColor::fromRgba(0x00FFFFFF));
  painter.fillPath(paint::roundedRectPath(box, radius), band);
}

// `glare` belongs to the caller and must outlive the card, which keeps a reference and reads it on
// every paint. The other four controllers are the card's own.
PaymentCard::PaymentCard(PlanType plan, anim::AnimationController& glare, QWidget* parent,
                         anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _plan(plan),
      _glare(glare),
      _content(D::kToYearly, scheduler),
      _pillSwitch(D::kTextSwitch, scheduler),
      _priceSwitch(D::kTextSwitch, scheduler),
      _periodSwitch(D::kTextSwitch, scheduler) {
  setObjectName(QStringLiteral("payment_card"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The content and the switches begin at their end state, so the first plan stands in place
  // without a transition.
  _content.setValue(plan == PlanType::Yearly ? 1.0 : 0.0);
  for (auto* c : {&_pillSwitch, &_priceSwitch, &_periodSwitch}) {
    c->setValue(1.0);
  }
  _ticks[0] = _content.addListener([this](double) { update(); });
  _ticks[1] = _pillSwitch.addListener([this](double) { update(); });
  _ticks[2] = _priceSwitch.addListener([this](double) { update(); });
  _ticks[3] = _periodSwitch.addListener([this](double) { update(); });
  _ticks[4] = _glare.addListener([this, shown = false](double v) mutable {
    // Only while the band crosses the pill, and once more to wipe it.
    const bool now = glareShows(v);
    if (now || shown) {
      // The pill in widget pixels, rounded outwards and widened by one for its antialiased edge:
      // at unit 1 that is 117 by 29 from (179, 53).
      update(QRectF(D::kPill.x() * _unit, D::kPill.y() * _unit, D::kPill.width() * _unit, D::kPill.height() * _unit)
                 .toAlignedRect()
                 .adjusted(-1, -1, 1, 1));
    }
    shown = now;
  });
  _texts();
  setUnit(1);
}

// The ticker mode is looked up at each show, from where the card stands by then. _glare is left
// out because PaymentScreen, which owns it, sets its mode.
void PaymentCard::showEvent(QShowEvent* event) {
  const auto mode = anim::tickerModeFor(this);
  for (auto* c : {&_content, &_pillSwitch, &_priceSwitch, &_periodSwitch}) {
    c->setTickerMode(mode);
  }
  QWidget::showEvent(event);
}

void PaymentCard::setUnit(double unit) {
  _unit = unit > 0 ? unit : 1;
  // Rounded up so the last fraction of a pixel still has room: at unit 1.1 the card is 350.9 by
  // 237.6 and the widget 351 by 238. No cache is cleared here, as both keys contain the unit.
  const QSize size(static_cast<int>(std::ceil(D::kWidth * _unit)), static_cast<int>(std::ceil(D::kHeight * _unit)));
  if (size != this->size()) {
    resize(size);
  }
  update();
}

// The early return matters because PaymentScreen calls this on every rebuild, and a transition
// under way must not be disturbed.
void PaymentCard::setPlan(PlanType plan) {
  if (plan == _plan) {
    return;
  }
  _plan = plan;
  if (plan == PlanType::Yearly) {
    _content.setDuration(D::kToYearly);
    // No start value is given, so a quick change of mind turns the layers round from where they
    // are instead of jumping.
    _content.forward();
  } else {
    _content.setDuration(D::kToMonthly);
    _content.reverse();
  }
  _texts();
  update();
}

// Reads _plan, so setPlan has to store the new plan before calling this.
void PaymentCard::_texts() {
  const bool yearly = _plan == PlanType::Yearly;
  const QString pill =
      i18n::tr(yearly ? QStringLiteral("v2.payment.yearly_subscription") : QStringLiteral("v2.payment.monthly"));
  const QString price =
      i18n::tr(yearly ? QStringLiteral("v2.payment.yearly_price") : QStringLiteral("v2.payment.monthly_price"));
  const QString period =
      i18n::tr(yearly ? QStringLiteral("v2.payment.per_year") : QStringLiteral("v2.payment.per_month"));
  const ui::TextStyle priceStyle{ui::ZelkFonts::kInter, D::kPriceSize * _unit, 900, D::kPriceLineHeight, Qt::white};
  auto change = [&](Switching& s, anim::AnimationController& c, const QString& next) {
    if (s.current == next) {
      return;
    }
    // Each text switches when its own content changes, not with every plan change.
    const bool first = s.current.isNull();
    // Measured before `current` is overwritten, as the width the period slides from. All three
    // texts are measured in the price style, but _paintFace uses only the price's width.
    s.previousWidth = textWidth(s.current, priceStyle, this);
    s.previous = s.current;
    s.current = next;
    if (first) {
      c.setValue(1.0);
    } else {
      // Starts from 0 even when an earlier fade is unfinished; the text that was coming in then
      // goes out from full opacity.
      c.forward(0.0);
    }
  };
  change(_pill, _pillSwitch, pill);
  change(_price, _priceSwitch, price);
  change(_period, _periodSwitch, period);
}

// Nothing here may depend on the plan or a controller, because _paintFace keeps the result until
// the unit, pixel ratio or locale changes. Later steps cover earlier ones: the panel's shadow
// falls on the gold, and the outline goes last.
void PaymentCard::_paintStatic(QPainter& p) {
  const double u = _unit;
  const QRectF card(0, 0, D::kWidth * u, D::kHeight * u);
  const double r = D::kRadius * u;
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(paint::roundedRectPath(card, r), QColor::fromRgba(D::kGold));
  // The band's label: a black crown and the plan's name, centred.
  {
    const ui::TextStyle band{ui::ZelkFonts::kInter, D::kBandTextSize * u, 800, 1.3, Qt::black};
    const QString text = i18n::tr(QStringLiteral("v2.payment.premium_plan"));
    const ui::TextBlock block(text, band, card.width(), Qt::AlignLeft, p.device());
    // Crown, gap and label are centred as one row. At u = 1 a label 60 wide gives 10.2 + 8 + 60 =
    // 78.2, so the row starts at (319 - 78.2) / 2 = 120.4.
    const double rowWidth = D::kBandCrownWidth * u + D::kBandGap * u + block.naturalWidth();
    const double left = (card.width() - rowWidth) / 2;
    const double top = D::kBandTop * u;
    const double crownTop = top + (block.height() - D::kBandCrownHeight * u) / 2;
    ui::GlyphPainter::paintTinted(p, QStringLiteral("assets/icons/crown_premium.svg"),
                                  QRectF(left, crownTop, D::kBandCrownWidth * u, D::kBandCrownHeight * u), Qt::black);
    block.paint(p, QPointF(left + D::kBandCrownWidth * u + D::kBandGap * u, top));
  }
  // The panel ends at 31 + 185 = 216, the card's full height, so the gold stays visible as the
  // band above it.
  const QRectF panel(0, D::kPanelTop * u, card.width(), D::kPanelHeight * u);
  paint::paintOuterShadows(p, panel, r, ui::ZelkShadows::of(D::kPanelShadow * u));
  const QPainterPath panelShape = paint::roundedRectPath(panel, r);
  p.fillPath(panelShape, Qt::black);
  // The clip cuts the glows at the panel's edge. The bottom one is centred at 236.445 in a panel
  // 185 high, so its disc reaches only one unit inside and mostly its blur is seen.
  paint::paintClipped(p, panelShape, [&](QPainter& q) {
    q.translate(panel.topLeft());
    drawBlurredDisc(q, D::kBottomGlowCentre * u, D::kBottomGlow * u, D::kGold, D::kBottomGlowSigma * u, 0.5);
    paintCrownCircle(q, panel.width(),
                     {D::kGold, D::kCornerGlow, D::kCornerGlowInset, D::kCornerGlowSigma, 0.15, D::kCrown,
                      D::kCrownCircle, D::kCrownShadow, D::kCrownWidth, D::kCrownHeight},
                     u);
  });
  {
    // Confines the shift to the panel's origin to this block; the outline below is in card
    // coordinates again.
    paint::PainterSaver stroke(p);
    p.translate(panel.topLeft());
    ui::GoldRRectBorderPainter(D::kStroke * u, r).paint(p, panel.size());
  }
  QPen outline(QColor::fromRgba(D::kGold), D::kOutline * u);
  p.setPen(outline);
  p.setBrush(Qt::NoBrush);
  // Inset by half the pen so the whole stroke lies inside the card: a 0.5 line at u = 1 moves in
  // by 0.25.
  p.drawPath(paint::roundedRectPath(
      card.adjusted(D::kOutline * u / 2, D::kOutline * u / 2, -D::kOutline * u / 2, -D::kOutline * u / 2), r));
}

// Whatever _paintFace draws from must be part of the key, or an outdated picture is shown.
// Seventeen digits tell any two doubles apart, so even the smallest step of a controller gives a
// new key.
void PaymentCard::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The card under its glare: copied while only the background beneath moves, or the glare
  // alone crosses the pill.
  QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(_unit, 0, 'g', 17)
                    .arg(i18n::Translator::instance().locale())
                    .arg(_content.value(), 0, 'g', 17)
                    .arg(_pillSwitch.value(), 0, 'g', 17)
                    .arg(_priceSwitch.value(), 0, 'g', 17)
                    .arg(_periodSwitch.value(), 0, 'g', 17);
  // The outgoing texts and the old width count too, since the face draws from them while a switch
  // runs.
  for (const Switching* s : {&_pill, &_price, &_period}) {
    key += QStringLiteral("\n%1\n%2\n%3").arg(s->current, s->previous).arg(s->previousWidth, 0, 'g', 17);
  }
  _picture.draw(p, event->region(), size(), key, [this](QPainter& q) { _paintFace(q); });
  const double u = _unit;
  const QRectF pill(D::kPill.x() * u, D::kPill.y() * u, D::kPill.width() * u, D::kPill.height() * u);
  p.setRenderHint(QPainter::Antialiasing);
  paintGlareSweep(p, pill, std::min(D::kPillRadius * u, pill.height() / 2), _glare.value());
}

// Draws the card without its glare, as the callback of _picture. The still image has a key of its
// own because it outlasts the many faces drawn during a transition.
void PaymentCard::_paintFace(QPainter& p) {
  const double u = _unit;
  const qreal dpr = devicePixelRatioF();
  const QString key = QStringLiteral("%1/%2/%3").arg(u).arg(dpr).arg(i18n::Translator::instance().locale());
  if (key != _baseKey) {
    // The layers that never move are drawn once per size.
    _baseKey = key;
    // Sized in device pixels with the ratio set, so _paintStatic can work in logical pixels. It
    // must be cleared, as a new QImage starts with undefined pixels.
    _base = QImage((size() * dpr), QImage::Format_ARGB32_Premultiplied);
    _base.setDevicePixelRatio(dpr);
    _base.fill(Qt::transparent);
    QPainter b(&_base);
    _paintStatic(b);
  }
  p.drawImage(0, 0, _base);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF panel(0, D::kPanelTop * u, D::kWidth * u, D::kPanelHeight * u);
  const PaymentCardLook look = this->look();
  // Inside this block positions are relative to the panel, 31 units below the card's top, and
  // sliding texts are cut at its edge.
  paint::paintClipped(p, paint::roundedRectPath(panel, D::kRadius * u), [&](QPainter& q) {
    q.translate(panel.topLeft());
    if (look.oldPriceOpacity > 0) {
      // The crossed-out price fades downwards through a mask.
      const ui::TextStyle style{ui::ZelkFonts::kInter, D::kOldPriceSize * u, 700, D::kOldPriceLineHeight, Qt::white};
      const ui::TextBlock block(i18n::tr(QStringLiteral("v2.payment.old_price")), style, panel.width(), Qt::AlignLeft,
                                q.device());
      const QPointF at = D::kOldPrice * u + QPointF(0, look.oldPriceRise);
      const QRectF bounds(at, QSizeF(block.naturalWidth() + 2, block.height()));
      // The text needs a layer of its own: DestinationIn multiplies the alpha of what is already
      // there, and on the card itself it would erase the panel too.
      paint::Layer layer(bounds, paint::devicePixelRatioOf(q));
      block.paint(layer.painter(), at);
      QLinearGradient mask(bounds.topLeft(), bounds.bottomLeft());
      // The mask starts at 0x47, about 28% opacity, and reaches zero at 89% of the text's height.
      mask.setColorAt(0, QColor::fromRgba(0x47FFFFFF));
      mask.setColorAt(0.89, QColor::fromRgba(0x00FFFFFF));
      layer.painter().setCompositionMode(QPainter::CompositionMode_DestinationIn);
      layer.painter().fillRect(bounds, mask);
      layer.drawOnto(q, QPainter::CompositionMode_SourceOver, look.oldPriceOpacity);
    }
    // Price and period on one baseline; the price's width changes smoothly, carrying the period.
    const ui::TextStyle price{ui::ZelkFonts::kInter, D::kPriceSize * u, 900, D::kPriceLineHeight, Qt::white};
    const ui::TextStyle period{ui::ZelkFonts::kInter, D::kPeriodSize * u, 600, D::kPeriodLineHeight,
                               QColor::fromRgba(D::kGrey)};
    // The lower of the two baselines serves both, so neither text rises above its line box at the
    // top of the row.
    const double baseline =
        D::kPriceRow.y() * u + std::max(baselineIn(price, q.device()), baselineIn(period, q.device()));
    const double left = D::kPriceRow.x() * u;
    const double ps = _priceSwitch.value();
    // Eases from the old price's width to the new one: from 90 to 70, the halfway value is 80. At
    // ps = 1 it is exactly the current width.
    const double width = _price.previousWidth + (textWidth(_price.current, price, q.device()) - _price.previousWidth) *
                                                    anim::curves::easeInOut().transform(ps);
    // Old and new text lie at the same point; the old one is skipped once t reaches 1 or when
    // there was none.
    auto crossFade = [&](const Switching& s, double t, const ui::TextStyle& style, const QPointF& at) {
      if (!s.previous.isEmpty() && t < 1) {
        paint::ScopedOpacity out(q, anim::curves::easeIn().transform(1 - t));
        drawAtBaseline(q, s.previous, style, at);
      }
      paint::ScopedOpacity in(q, anim::curves::easeOut().transform(t));
      drawAtBaseline(q, s.current, style, at);
    };
    crossFade(_price, ps, price, QPointF(left, baseline));
    crossFade(_period, _periodSwitch.value(), period, QPointF(left + width + D::kPriceGap * u, baseline));
    const ui::TextStyle line{ui::ZelkFonts::kInter, D::kSavingsSize * u, 600, D::kSavingsLineHeight,
                             QColor::fromRgba(D::kGold)};
    if (look.savingsOpacity > 0) {
      paint::ScopedOpacity o(q, look.savingsOpacity);
      ui::TextBlock(i18n::tr(QStringLiteral("v2.payment.savings_text")), line, panel.width() - D::kSavings.x() * u,
                    Qt::AlignLeft, q.device())
          .paint(q, D::kSavings * u + QPointF(look.savingsShift, 0));
    }
    if (look.monthlyOpacity > 0) {
      paint::ScopedOpacity o(q, look.monthlyOpacity);
      ui::TextBlock(i18n::tr(QStringLiteral("v2.payment.monthly_description")), line,
                    panel.width() - D::kSavings.x() * u, Qt::AlignLeft, q.device())
          .paint(q, D::kSavings * u + QPointF(look.monthlyShift, 0));
    }
  });
  // The plan pill, with its cross-fading name and the glare.
  const QRectF pill(D::kPill.x() * u, D::kPill.y() * u, D::kPill.width() * u, D::kPill.height() * u);
  // The pill is placed in card coordinates, outside the panel's clip. Its radius is capped at half
  // the height, 13.5 instead of 26.4 at u = 1, which gives round ends; paintEvent uses the same
  // cap for the glare.
  const double pr = std::min(D::kPillRadius * u, pill.height() / 2);
  p.fillPath(paint::roundedRectPath(pill, pr), Qt::white);
  const ui::TextStyle pillStyle{ui::ZelkFonts::kInter, D::kPillTextSize * u, 700, D::kPillLineHeight, Qt::black};
  const double t = _pillSwitch.value();
  auto pillText = [&](const QString& text, double opacity) {
    if (text.isEmpty() || opacity <= 0) {
      return;
    }
    paint::ScopedOpacity o(p, opacity);
    const ui::TextBlock block(text, pillStyle, pill.width(), Qt::AlignHCenter, p.device());
    block.paint(p, QPointF(pill.left(), pill.top() + (pill.height() - block.height()) / 2));
  };
  if (t < 1) {
    pillText(_pill.previous, anim::curves::easeIn().transform(1 - t));
  }
  pillText(_pill.current, anim::curves::easeOut().transform(t));
}

}  // namespace zelk::screens
