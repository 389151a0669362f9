/*
 * Supplies the subscription screen's design numbers, draws its card with the mirrored reflection
 * and handles its button. The base class lays out the screen and calls paintExtra with the layout
 * and the entrance progress t. There the card and its reflection come from cardVisual as images,
 * kept until their key changes, and each is faded and raised into place by its own interval. Sizes
 * and positions pass through the layout, so the static functions give tests the same boxes and
 * labels that are painted.
 */
#include "app/screens/status/subscription_active_screen.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/widgets/status/status_action_button.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/view/navigator.h"

#include <QPainter>

namespace zelk::screens {

using C = SubscriptionCardDesign;

// In the title and subtitle rows the first two numbers are the phone and tablet tops and the third
// is the box width. desktop stays unset, so wide windows keep the phone formulas.
StatusScreenDesign SubscriptionActiveScreen::design() {
  StatusScreenDesign s;
  s.name = QStringLiteral("SubscriptionActiveScreen");
  s.picture = QStringLiteral("assets/icons/octagon_check.svg");
  s.anchor = 184;
  s.icon = {0.0, 0.30};
  s.title = {QStringLiteral("v2.status.subscription_active_title"), {}, 271, 373.6, 330, {0.08, 0.38}};
  s.subtitle = {QStringLiteral("v2.status.subscription_active_subtitle"), {}, 304, 434.6, 290, {0.16, 0.46}};
  s.buttons = {{QStringLiteral("v2.status.subscription_active_button"), false, 596, 899.6, 15.0, 600, {0.40, 0.72}}};
  return s;
}

SubscriptionActiveScreen::SubscriptionActiveScreen(std::function<void()> onContinue, bool standalone, QWidget* parent,
                                                   anim::FrameScheduler& scheduler)
    : StatusScreenBase(design(), standalone, parent, scheduler), _onContinue(std::move(onContinue)) {}

void SubscriptionActiveScreen::onButton(int) {
  if (_onContinue) {
    // Calls a copy because the callback may close and destroy this page, and with it _onContinue,
    // while the call is still running.
    const auto onContinue = _onContinue;
    onContinue();
    return;
  }
  // With no navigator above the page, the click does nothing.
  if (auto* navigator = view::Navigator::of(this)) {
    navigator->popUntilFirst();
  }
}

// Centred in the area: on a 393 wide phone the 286 wide card starts at x = 53.5.
QRectF SubscriptionActiveScreen::cardRect(const StatusLayout& l, double areaWidth) {
  const QSizeF size(l.cs(C::kWidth), l.cs(C::kHeight));
  return QRectF(QPointF((areaWidth - size.width()) / 2, l.top(C::kCardTop[0], C::kCardTop[1])), size);
}

QRectF SubscriptionActiveScreen::reflectionRect(const StatusLayout& l, double areaWidth) {
  const QSizeF size(l.cs(C::kReflectionWidth), l.cs(C::kReflectionHeight));
  return QRectF(QPointF((areaWidth - size.width()) / 2, l.top(C::kReflectionTop[0], C::kReflectionTop[1])), size);
}

// Shared by the drawing and the tests, so what is measured is what is painted. Passing the paint
// device makes the fit use that device's font metrics.
ui::FittedLine SubscriptionActiveScreen::cardLabel(const QString& key, const StatusLayout& l,
                                                   const QPaintDevice* device) {
  const ui::TextStyle style{ui::ZelkFonts::kRaleway, l.cs(C::kTextSize), 600, C::kTextLineHeight,
                            QColor::fromRgba(C::kLabelColor)};
  return ui::fitLine(i18n::tr(key), style, l.cs(C::labelRoom()), l.cs(C::kLabelMinSize), device);
}

QImage SubscriptionActiveScreen::cardVisual(const StatusLayout& l, const QSizeF& size, qreal dpr) {
  // Rounds up so a fractional size loses no edge: 286 wide at a ratio of 1.25 is 357.5 and gets
  // 358 pixels. The ratio set on the image lets everything below work in logical units.
  QImage image(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(QPointF(0, 0), size);
  // The tablet radius already contains the 1.8 growth (25 x 1.8 = 45), so it is multiplied by the
  // plain sf.
  const double radius = l.sf * (l.tablet ? C::kTabletRadius : C::kRadius);
  const QPainterPath shape = paint::roundedRectPath(box, radius);
  p.fillPath(shape, QColor::fromRgba(C::kFill));
  paint::paintClipped(p, shape, [&](QPainter& q) {
    // The glass is laid out within the card's box: the box's size wins over its own.
    ui::LiquidGlassConfig glass;
    // The glass takes unscaled units, with l.sf handed over separately, so the already scaled box
    // is divided back.
    glass.width = size.width() / l.sf;
    glass.height = size.height() / l.sf;
    glass.borderRadius = l.tablet ? C::kTabletRadius : C::kRadius;
    glass.opacity = C::kGlassOpacity;
    glass.blurSigma = l.tablet ? C::kTabletGlassBlur : C::kGlassBlur;
    glass.showArcs = true;
    glass.showInnerShadows = true;
    glass.arcsOnTop = false;
    glass.arcEndTaper = 1;
    ui::LiquidGlassPainter::paint(q, glass, l.sf, nullptr);
    // The content stands in the card's design box at its top-left.
    const QRectF crown(l.cs(C::kCrownLeft), l.cs(C::kCrownTop), l.cs(C::kCrownWidth), l.cs(C::kCrownHeight));
    paint::paintOuterShadow(q, crown, 0, {QColor::fromRgba(C::kCrownGlow), {}, l.cs(C::kCrownGlowBlur), 0});
    drawAssetPicture(q, QStringLiteral("assets/icons/crown_premium.svg"), crown);
    ui::TextStyle value{ui::ZelkFonts::kRaleway, l.cs(C::kTextSize), 700, C::kTextLineHeight, Qt::white};
    const struct {
      const char* label;
      const char* value;
      QStringList args;
      bool gold;
    } rows[] = {
        {"v2.status.subscription_plan_label", "v2.status.subscription_plan_value", {}, true},
        {"v2.status.subscription_period_label", "v2.status.subscription_period_value", {}, false},
        {"v2.status.subscription_active_label", "v2.status.subscription_expiry_date", {C::kExpiry}, false},
    };
    // The style for values is shared by the rows, so its colour is set on every pass; otherwise
    // the first row's gold would carry over to the others.
    for (int i = 0; i < 3; ++i) {
      const double top = l.cs(C::kRowTops[i]);
      const ui::FittedLine line = cardLabel(QString::fromLatin1(rows[i].label), l, q.device());
      ui::TextBlock(line.text, line.style, l.cs(C::kLabelWidth), Qt::AlignLeft, q.device())
          .paint(q, QPointF(l.cs(C::kLabelLeft), top));
      value.color = rows[i].gold ? QColor::fromRgba(C::kGold) : QColor(Qt::white);
      ui::TextBlock(i18n::tr(QString::fromLatin1(rows[i].value), rows[i].args), value, l.cs(C::kValueWidth),
                    Qt::AlignLeft, q.device())
          .paint(q, QPointF(l.cs(C::kValueLeft), top));
    }
  });
  // Ends painting before the image is handed out, so no painter is still active on it.
  p.end();
  return image;
}

void SubscriptionActiveScreen::paintExtra(QPainter& painter, const StatusLayout& l, double t) {
  const double areaWidth = content()->width();
  const QRectF card = cardRect(l, areaWidth);
  const QRectF reflection = reflectionRect(l, areaWidth);
  const qreal dpr = paint::devicePixelRatioOf(painter);
  // Holds what changes the pixels: both sizes, the pixel ratio, the tablet flag and the language
  // of the texts. Positions are left out because the images are drawn from their own corner.
  // Anything new that alters the card must be added here, or a stale image stays on screen.
  const QString key = QStringLiteral("%1x%2/%3x%4/%5/%6/%7")
                          .arg(card.width())
                          .arg(card.height())
                          .arg(reflection.width())
                          .arg(reflection.height())
                          .arg(dpr)
                          .arg(l.tablet)
                          .arg(i18n::Translator::instance().locale());
  if (key != _cacheKey) {
    // Drawn once per size: the entrance repaints every frame, the glass must not.
    _cacheKey = key;
    _card = cardVisual(l, card.size(), dpr);
    // The flip puts the card's lower edge at the top, next to the real card, and it must precede
    // the mask so that the fade starts there.
    QImage mirrored =
        paint::gaussianBlur(cardVisual(l, reflection.size(), dpr), C::kReflectionBlur).mirrored(false, true);
    {
      QPainter mask(&mirrored);
      // DestinationIn multiplies the picture by the mask's alpha and ignores its colour: about 70%
      // (0xB3 of 255) remains at the top, falling to nothing at half height.
      mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      QLinearGradient fade(0, 0, 0, reflection.height());
      fade.setColorAt(0, QColor::fromRgba(C::kReflectionMask));
      fade.setColorAt(0.5, Qt::transparent);
      fade.setColorAt(1, Qt::transparent);
      mask.fillRect(QRectF(QPointF(0, 0), reflection.size()), fade);
    }
    _reflection = mirrored;
  }
  const double radius = l.sf * (l.tablet ? C::kTabletRadius : C::kRadius);
  // One value drives both effects: at o = 0.25 the picture is a quarter opaque and still three
  // quarters of kRise below its place. The saver undoes both, so the card's shift does not reach
  // the reflection.
  const auto draw = [&](const EntranceInterval& interval, const std::function<void()>& body) {
    const double o = interval.at(t);
    if (o <= 0) {
      return;
    }
    paint::PainterSaver saver(painter);
    painter.setOpacity(o);
    painter.translate(0, StatusDesign::kRise * (1 - o));
    body();
  };
  draw(C::kCardEntrance, [&] {
    // Only the shadows are painted anew each frame; they reach outside the card's box and so are
    // not in the cached image.
    paint::paintOuterShadows(painter, card, radius, ui::StatusActionButtonPainter::shadows(l.cs(C::kShadowUnit)));
    painter.drawImage(card.topLeft(), _card);
  });
  draw(C::kReflectionEntrance, [&] { painter.drawImage(reflection.topLeft(), _reflection); });
}

}  // namespace zelk::screens
