/*
 * Paints a tilted card that floats and pulses, keeping what stands still apart from what moves.
 * The surface, the texts and the crown are rendered into three images, and two controllers supply
 * the values that place and scale them. Each controller tick asks for a repaint; paintEvent
 * renders the images again if their key has changed, then draws through the cached picture, keyed
 * by the frame's values, with _paintCard as its drawing step. The first show connects the card to
 * the subscription state, which sets the price, and a little later to the shell's tab index, which
 * decides whether the loops may run.
 */
#include "app/screens/account/premium_card.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/screens/account/account_paint.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace zelk::screens {

using D = PremiumCardDesign;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Room around the card for its turn, its float and its shadows, in design units.
constexpr double kExtentWidth = 300;
// Turned by its 10 degrees, the 172.77 by 276.96 card spans about 218 by 303, so this box leaves
// roughly 40 units at each side and 28 above and below for the rest.
constexpr double kExtentHeight = 360;

}  // namespace

// The sines run through whole turns as f and i go from 0 to 1, so both ends give the same pose and
// a loop that starts over shows no jump. At f = 0.25 the card is 4 units down; at i = 0.25 the
// glow is at 0.65 and the crown at 1.03.
PremiumCardMotion PremiumCardMotion::at(double f, double i) {
  const double b = kTwoPi * f;
  PremiumCardMotion m;
  m.rotation = 0.01 * std::sin(2 * b + 1);
  m.offset = QPointF(1.5 * std::sin(3 * b + 0.5), 4 * std::sin(b));
  m.glowOpacity = 0.5 + 0.15 * std::sin(kTwoPi * i);
  m.crownScale = 1 + 0.03 * std::sin(kTwoPi * i);
  return m;
}

PremiumCard::PremiumCard(QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _floatController(D::kFloat, scheduler), _innerController(D::kInner, scheduler) {
  setObjectName(QStringLiteral("premium_card"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _ticks[0] = _floatController.addListener([this](double) { update(); });
  _ticks[1] = _innerController.addListener([this](double) { update(); });
  // The condition holds while _tab is negative, so the loops may run before a shell is found and
  // when there is none.
  _mixin = std::make_unique<ui::LifecycleAnimationMixin>(
      this, std::vector<anim::AnimationController*>{&_floatController, &_innerController},
      [this] { return _tab < 0 || _tab == D::kProfileTab; });
  _mixin->startLooping();
  setUnit(1);
}

// The mixin holds raw pointers to the controllers and a condition that reads _tab, so it goes
// while every member still exists.
PremiumCard::~PremiumCard() { _mixin.reset(); }

// Rounded up so that a fraction of a pixel is not cut off: a unit of 0.83 gives 249 by 299.
QSize PremiumCard::extent(double unit) { return QSize(qCeil(kExtentWidth * unit), qCeil(kExtentHeight * unit)); }

// Zero and negative units fall back to 1. The widget resizes itself here, so a caller that centres
// it must set the unit first and read the size afterwards.
void PremiumCard::setUnit(double unit) {
  _unit = unit > 0 ? unit : 1;
  if (extent(_unit) != size()) {
    resize(extent(_unit));
  }
  update();
}

// The ticker mode is looked up on every show, while _attached lets the subscriptions be made once;
// a second round would follow the same sources twice.
void PremiumCard::showEvent(QShowEvent* event) {
  const auto mode = anim::tickerModeFor(this);
  _floatController.setTickerMode(mode);
  _innerController.setTickerMode(mode);
  QWidget::showEvent(event);
  if (!_attached) {
    _attached = true;
    _attach();
  }
}

void PremiumCard::_attach() {
  view::follow(this, view::Provider<plans::SubscriptionBloc>::of(this),
               [this](const plans::SubscriptionState& s) { _setPrice(displayedMonthlyPrice(s.plans())); },
               {.withCurrent = true, .when = [](const plans::SubscriptionState& a, const plans::SubscriptionState& b) {
                  // States that differ in something other than their plans are skipped, as the
                  // price is taken from the plans alone.
                  return a.plans() != b.plans();
                }});
  // The shell is looked up after the first frame: inside it the loops follow the tab.
  QTimer::singleShot(0, this, [this] {
    const auto shell = app::MainShellNavigator::of(this);
    if (!shell || !shell->currentIndex()) {
      return;
    }
    _notifier = shell->currentIndex();
    // The current index is read by hand because the follower below is not asked for it; the sync
    // at the end then applies it to the loops.
    _tab = shell->currentIndex()->value();
    view::follow(this, shell->currentIndex(), [this](const int& index) {
      _tab = index;
      _mixin->syncAnimations();
    });
    _mixin->syncAnimations();
  });
}

void PremiumCard::_setPrice(const QString& price) {
  if (price == _price) {
    return;
  }
  _price = price;
  // The image key does not contain the price, so it is emptied to make the next paint render the
  // texts again.
  _cacheKey.clear();
  update();
}

// The last call acts on the card first: it is centred on the origin, turned by the small rotation,
// moved by the float, tilted, and then placed at the widget's centre. The float therefore runs
// along the tilted axes: 4 units down become about 0.7 left and 3.9 down.
QTransform PremiumCard::cardTransform() const {
  const auto motion = PremiumCardMotion::at(_floatController.value(), _innerController.value());
  const double u = _unit;
  QTransform t;
  t.translate(width() / 2.0 + D::kShift * u, height() / 2.0);
  t.rotateRadians(D::kTilt);
  t.translate(motion.offset.x() * u, motion.offset.y() * u);
  t.rotateRadians(motion.rotation);
  t.translate(-D::kWidth * u / 2, -D::kHeight * u / 2);
  return t;
}

void PremiumCard::_renderStatic() {
  const double u = _unit;
  const qreal dpr = devicePixelRatioF();
  const QRectF card(0, 0, D::kWidth * u, D::kHeight * u);
  const double radius = D::kRadius * u;
  // The surface and its shadows, with room for them.
  const double margin = 20 * u;
  // _paintCard takes off the same 20 units when it draws this image; the two margins must change
  // together or the surface slides away from its texts.
  _body = transparentImage(card.size() + QSizeF(2 * margin, 2 * margin), dpr);
  {
    QPainter p(&_body);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(margin, margin);
    paint::paintOuterShadows(p, card, radius, ui::ZelkShadows::of(D::kShadow * u));
    p.fillPath(paint::roundedRectPath(card, radius), QColor::fromRgba(D::kFill));
  }
  // Sheen and texts.
  _content = transparentImage(card.size(), dpr);
  {
    QPainter p(&_content);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sheen(D::kSheen.x() * u, D::kSheen.y() * u, D::kSheen.width() * u, D::kSheen.height() * u);
    // The sheen reaches to 264.66, past the card's 172.77, so the image's edge cuts it and the
    // visible part starts about half way along the gradient.
    QLinearGradient g(sheen.topRight(), sheen.topLeft());
    g.setColorAt(0, QColor::fromRgba(D::kSheenFrom));
    g.setColorAt(1, QColor::fromRgba(D::kSheenTo));
    p.fillRect(sheen, g);
    const ui::TextStyle title{ui::ZelkFonts::kInter, D::kTitleSize * u, 700, D::kTitleLineHeight,
                              QColor::fromRgba(D::kGold)};
    const ui::TextStyle subtitle{ui::ZelkFonts::kInter, D::kSmallSize * u, 600, D::kSubtitleLineHeight,
                                 QColor::fromRgba(D::kGrey)};
    ui::TextBlock(i18n::tr(QStringLiteral("v2.premium.card_title")), title, card.width(), Qt::AlignLeft, p.device())
        .paint(p, D::kTitle * u);
    ui::TextBlock(i18n::tr(QStringLiteral("v2.premium.card_subtitle")), subtitle, card.width(), Qt::AlignLeft,
                  p.device())
        .paint(p, D::kSubtitle * u);
    // The price and "per month", bottom-aligned, the second lifted a little.
    const ui::TextStyle price{ui::ZelkFonts::kInter, D::kTitleSize * u, 700, 1.0, Qt::white};
    const ui::TextStyle perMonth{ui::ZelkFonts::kInter, D::kSmallSize * u, 600, 1.0, QColor::fromRgba(D::kGold)};
    const ui::TextBlock priceBlock(_price, price, card.width(), Qt::AlignLeft, p.device());
    const ui::TextBlock perBlock(i18n::tr(QStringLiteral("v2.premium.card_per_month")), perMonth, card.width(),
                                 Qt::AlignLeft, p.device());
    // The row is as tall as the taller part, counting the lift. With heights of 13 and 9 and a
    // lift of 0.5, the price starts at 0 and the label at 3.5.
    const double rowHeight = std::max(priceBlock.height(), perBlock.height() + D::kPerMonthLift * u);
    const QPointF row = D::kPriceRow * u;
    priceBlock.paint(p, QPointF(row.x(), row.y() + rowHeight - priceBlock.height()));
    const double gap = _price.isEmpty() ? 0 : D::kPriceGap * u;
    perBlock.paint(p, QPointF(row.x() + priceBlock.naturalWidth() + gap,
                              row.y() + rowHeight - perBlock.height() - D::kPerMonthLift * u));
  }
  // The crown circle, drawn at its resting size and scaled while it breathes.
  const double d = D::kCrownDiameter * u;
  const double crownMargin = 40 * u;
  _crown = transparentImage(QSizeF(d + 2 * crownMargin, d + 2 * crownMargin), dpr);
  {
    QPainter p(&_crown);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(crownMargin, crownMargin);
    const QRectF circle(0, 0, d, d);
    QPainterPath disc;
    disc.addEllipse(circle);
    paint::paintOuterShadows(p, circle, d / 2, ui::ZelkShadows::of(D::kCrownShadow * u));
    p.fillPath(disc, QColor::fromRgba(D::kFill));
    // Clipping to the disc keeps the icon's glow from spilling over the circle's edge. The glow is
    // painted before the icon so that it lies beneath it.
    paint::paintClipped(p, disc, [&](QPainter& q) {
      QLinearGradient fade(circle.topLeft(), circle.bottomLeft());
      fade.setColorAt(0, QColor::fromRgba(0x05000000));
      fade.setColorAt(0.4, Qt::transparent);
      q.fillRect(circle, fade);
      const QRectF icon(circle.center() - QPointF(D::kCrownWidth * u / 2, D::kCrownHeight * u / 2),
                        QSizeF(D::kCrownWidth * u, D::kCrownHeight * u));
      QColor glow = QColor::fromRgba(D::kGold);
      glow.setAlphaF(0.45);
      paint::paintOuterShadow(q, icon, 0, {glow, {}, D::kCrownGlowBlur * u, D::kCrownGlowSpread * u});
      drawAssetPicture(q, QStringLiteral("assets/icons/crown_premium.svg"), icon);
    });
    ui::CircleGradientBorderPainter(1 * u, QColor::fromRgba(0x4DFFFFFF), QColor::fromRgba(0x12FFFFFF))
        .paint(p, circle.size());
  }
}

void PremiumCard::paintEvent(QPaintEvent* event) {
  const double u = _unit;
  const qreal dpr = devicePixelRatioF();
  const QString key = QStringLiteral("%1/%2/%3").arg(u).arg(dpr).arg(i18n::Translator::instance().locale());
  if (key != _cacheKey) {
    _cacheKey = key;
    _renderStatic();
  }
  // The turned card is composed through a layer and drawn under a rotation, which Qt spreads
  // over its paint threads: frames where only the background beneath moved copy the last one.
  const double floatValue = _floatController.value();
  const double innerValue = _innerController.value();
  QPainter painter(this);
  // The price has its own place in this key: after a price change _cacheKey is rebuilt to the same
  // text as before, so it could not tell the new picture from the old. Seventeen digits keep any
  // two different controller values apart.
  _picture.draw(
      painter, event->region(), size(),
      QStringLiteral("%1|%2|%3|%4").arg(_cacheKey).arg(floatValue, 0, 'g', 17).arg(innerValue, 0, 'g', 17).arg(_price),
      [&](QPainter& p) { _paintCard(p, PremiumCardMotion::at(floatValue, innerValue)); });
}

void PremiumCard::_paintCard(QPainter& p, const PremiumCardMotion& motion) {
  const double u = _unit;
  const qreal dpr = devicePixelRatioF();
  const QRectF card(0, 0, D::kWidth * u, D::kHeight * u);
  // The moving parts are composed on the card and cut to its outline.
  paint::Layer layer(card, dpr);
  QPainter& l = layer.painter();
  l.setRenderHint(QPainter::Antialiasing);
  l.setRenderHint(QPainter::SmoothPixmapTransform);
  l.drawImage(0, 0, _content);
  const double g = D::kGlowDiameter * u;
  // The point passed is the disc's centre, at about (76.8, 280.0). That is just below the card's
  // bottom edge at 276.96, so the outline cut further down leaves roughly the upper half of the
  // glow.
  drawBlurredDisc(l, D::kGlow * u + QPointF(g / 2, g / 2), g, D::kGold, D::kGlowSigma * u, motion.glowOpacity);
  {
    paint::PainterSaver saver(l);
    const double d = D::kCrownDiameter * u;
    const QPointF centre = D::kCrownCircle * u + QPointF(d / 2, d / 2);
    l.translate(centre);
    l.scale(motion.crownScale, motion.crownScale);
    // The image's size counts device pixels, so it is divided by the ratio. Drawing it centred on
    // the translated origin makes the crown grow about its middle and spares this code the crown's
    // margin.
    const QSizeF crown = QSizeF(_crown.size()) / dpr;
    l.drawImage(QPointF(-crown.width() / 2, -crown.height() / 2), _crown);
  }
  layer.keepInside(paint::roundedRectPath(card, D::kRadius * u));

  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // This replaces the painter's transform instead of adding to it. It reads the controllers again,
  // and agrees with motion because paintEvent took that from the same values. The surface goes
  // first and stays out of the layer, whose cut would remove its shadows.
  p.setTransform(cardTransform());
  const double margin = 20 * u;
  p.drawImage(QPointF(-margin, -margin), _body);
  layer.drawOnto(p);
}

}  // namespace zelk::screens
