/*
 * Draws a price card in two stages: the costly parts (plate, text, feature rows, button face) are
 * rendered into images, and each paint composes those images with a live glow, a wave over the
 * rows and a scaled button. Four controllers supply the motion, and their ticks reach the host
 * through one repaint callback. The images stay valid until the unit, content, locale or pixel
 * ratio changes. Waves come from a self-renewing one-shot timer that runs only after startWaveLoop
 * and rests while the application is paused.
 */
#include "app/screens/account/tariff_card.h"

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

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::screens {

using D = TariffCardDesign;

// Each row swells to 1.1 and back in its own window of the wave, 0.45 long and starting later for
// later rows. Row 0 uses 0 to 0.45 and row 9 uses 0.55 to 1; past row 9 the clamp shortens the
// window.
double tariffWaveScale(int index, double v) {
  const double a = 0.55 * index / 9.0;
  const double b = std::clamp(a + 0.45, 0.0, 1.0);
  // The b <= a test covers rows so far down that their window would start after the wave ends, and
  // keeps the division below from a zero width.
  if (v < a || v > b || b <= a) {
    return 1.0;
  }
  return 1.0 + 0.1 * std::sin(std::numbers::pi * (v - a) / (b - a));
}

// The press sequence begins and ends at 1.0, so the button has its plain size both before a tap
// and once the bounce has settled.
TariffCard::TariffCard(QWidget* host, Repaint repaint, anim::FrameScheduler& scheduler)
    : _host(host),
      _repaint(std::move(repaint)),
      _scheduler(scheduler),
      _glowController(D::kGlow, scheduler),
      _waveController(D::kWave, scheduler),
      _pressController(D::kPress, scheduler),
      _pulseController(D::kPulse, scheduler),
      _pressScale({{{1.0, 0.88}, anim::curves::easeInCubic(), 20}, {{0.88, 1.0}, anim::curves::elasticOut(), 80}}) {
  int i = 0;
  for (auto* c : {&_glowController, &_waveController, &_pressController, &_pulseController}) {
    _ticks[i++] = c->addListener([this](double) {
      if (_repaint) {
        _repaint();
      }
    });
  }
  // Only the glow and the pulse loop, so only they are handed over; the wave and the press are
  // started one run at a time.
  _mixin = std::make_unique<ui::LifecycleAnimationMixin>(
      host, std::vector<anim::AnimationController*>{&_glowController, &_pulseController},
      ui::LifecycleAnimationMixin::TabVisibility{}, anim::AppLifecycle::instance(), scheduler.clock());
  _mixin->startLooping();
  _lifecycle = anim::AppLifecycle::instance().listen([this](anim::AppLifecycleState s) { _onLifecycle(s); });
}

// The lifecycle subscription goes first so that no state change can arm the timer again. The mixin
// holds raw pointers to two controllers, so it is released while they still exist.
TariffCard::~TariffCard() {
  _lifecycle.cancel();
  _waveTimer.cancel();
  _mixin.reset();
}

// Zero, negative and NaN units fall back to 1. No repaint is requested here; the cleared key makes
// the next paint render the images anew.
void TariffCard::setUnit(double unit) {
  unit = unit > 0 ? unit : 1;
  if (unit != _unit) {
    _unit = unit;
    _cacheKey.clear();
  }
}

void TariffCard::setContent(const QString& price, const QStringList& features) {
  if (price == _price && features == _features) {
    return;
  }
  _price = price;
  _features = features;
  // The cache key built in paint holds neither price nor features, so without this the old text
  // would stay on screen.
  _cacheKey.clear();
  if (_repaint) {
    _repaint();
  }
}

void TariffCard::startWaveLoop() {
  if (_waveStarted) {
    return;
  }
  _waveStarted = true;
  const auto mode = anim::tickerModeFor(_host);
  _waveController.setTickerMode(mode);
  _pressController.setTickerMode(mode);
  // If the application is paused now, no timer is armed, and the first wave then comes a full
  // kWaveEvery after the return instead of kWaveFirst.
  _scheduleWave(D::kWaveFirst);
}

void TariffCard::_scheduleWave(time::Duration delay) {
  // Dropping the previous timer first keeps at most one wave pending.
  _waveTimer.cancel();
  if (anim::AppLifecycle::instance().isPaused()) {
    return;  // picked up again on the return to the foreground
  }
  // The callback arms its own successor, which makes the loop. A wave lasts 1400 against a gap of
  // 15000, so it has ended before the next begins.
  _waveTimer = _scheduler.clock().singleShot(delay, [this] {
    _runWave();
    _scheduleWave(D::kWaveEvery);
  });
}

void TariffCard::_runWave() {
  ++_waveRuns;
  _waveController.forward(0.0);
}

void TariffCard::_onLifecycle(anim::AppLifecycleState state) {
  if (!_waveStarted) {
    return;
  }
  if (state == anim::AppLifecycleState::Paused) {
    // The wave rests with the loops; a run under way stops where it stands.
    _waveTimer.cancel();
    _waveController.stop();
  } else if (!_waveTimer.isActive()) {
    // Reached for every state other than Paused, but only when no timer is pending, so passing
    // through several states does not push the next wave back.
    _scheduleWave(D::kWaveEvery);
  }
}

// The press and the pulse multiply. The pulse adds at most 2 percent either way: at pulse 0.25 and
// the press's low point the result is 0.88 * 1.02 = 0.8976.
double TariffCard::buttonScale() const {
  return _pressScale.at(_pressController.value()) *
         (1 + 0.02 * std::sin(2 * std::numbers::pi * _pulseController.value()));
}

// Seventeen significant digits tell any two doubles apart, so the smallest animation step changes
// the key. The isAnimating flag is included because paint ignores the wave value once the wave has
// stopped.
QString TariffCard::drawingKey() const {
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
      .arg(_unit, 0, 'g', 17)
      .arg(i18n::Translator::instance().locale())
      .arg(_price)
      .arg(_features.join(QLatin1Char('\n')))
      .arg(_glowController.value(), 0, 'g', 17)
      .arg(_waveController.value(), 0, 'g', 17)
      .arg(_waveController.isAnimating() ? 1 : 0)
      .arg(buttonScale(), 0, 'g', 17);
}

// At unit 1 and origin zero this is x -30, y -110, 379 wide and 574 high. The static image has
// exactly this size, so paint can place it at the top left corner.
QRectF TariffCard::bounds(const QPointF& origin) const {
  const double u = _unit;
  return QRectF(origin + QPointF(-D::kMargin * u, (D::kPlateTop - D::kMargin) * u),
                QSizeF((D::kWidth + 2 * D::kMargin) * u, (D::kPlateHeight + 2 * D::kMargin) * u));
}

// At unit 1 the button starts at (39, 355) from the origin. The rectangle is the resting one and
// does not follow the press or pulse scale.
QRectF TariffCard::buttonRect(const QPointF& origin) const {
  const double u = _unit;
  return QRectF(origin + QPointF((D::kWidth - D::kButtonWidth) / 2 * u, (D::kBodyTop + D::kButtonTop) * u),
                QSizeF(D::kButtonWidth * u, D::kButtonHeight * u));
}

void TariffCard::press() {
  // Every tap restarts the press and calls the action at once.
  _pressController.forward(0.0);
  if (_onPressed) {
    // The copy keeps the function alive while it runs, even if the action replaces the callback or
    // destroys the card; no member is touched afterwards.
    const auto onPressed = _onPressed;
    onPressed();
  }
}

// Layers go from back to front: gold plate, title band, black body with its content, body border,
// plate outline. The feature rows and the button get separate images because they are scaled on
// their own.
void TariffCard::_renderStatic(qreal dpr) {
  const double u = _unit;
  const QPointF origin(D::kMargin * u, (D::kMargin - D::kPlateTop) * u);  // the card box in the image
  _static = transparentImage(bounds({}).size(), dpr);
  QPainter p(&_static);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(origin);
  const double r = D::kRadius * u;
  const QRectF plate(0, D::kPlateTop * u, D::kWidth * u, D::kPlateHeight * u);
  p.fillPath(paint::roundedRectPath(plate, r), QColor::fromRgba(D::kGold));
  {
    const ui::TextStyle band{ui::ZelkFonts::kInter, D::kBandSize * u, 700, 1.0, Qt::black};
    const ui::TextBlock block(i18n::tr(QStringLiteral("v2.premium_tariff.title")), band, plate.width(), Qt::AlignLeft,
                              p.device());
    const double row = D::kBandCrownWidth * u + D::kBandGap * u + block.naturalWidth();
    const double left = (plate.width() - row) / 2;
    const double top = D::kBandTop * u;
    // The taller of crown and title sets the row height, and both are centred in it.
    const double rowHeight = std::max(block.height(), D::kBandCrownHeight * u);
    ui::GlyphPainter::paintTinted(
        p, QStringLiteral("assets/icons/crown_premium.svg"),
        QRectF(left, top + (rowHeight - D::kBandCrownHeight * u) / 2, D::kBandCrownWidth * u, D::kBandCrownHeight * u),
        Qt::black);
    block.paint(p, QPointF(left + D::kBandCrownWidth * u + D::kBandGap * u, top + (rowHeight - block.height()) / 2));
  }
  const QRectF body(0, D::kBodyTop * u, D::kWidth * u, D::kBodyHeight * u);
  paint::paintOuterShadows(p, body, r, ui::ZelkShadows::of(D::kShadow * u));
  const QPainterPath bodyShape = paint::roundedRectPath(body, r);
  p.fillPath(bodyShape, Qt::black);
  paint::paintClipped(p, bodyShape, [&](QPainter& q) {
    q.translate(body.topLeft());
    paintCrownCircle(q, body.width(),
                     {D::kGold, D::kCornerGlow, D::kCornerInset, D::kCornerSigma, D::kCornerOpacity, D::kCrown,
                      D::kCrownCircle, D::kCrownShadow, D::kCrownWidth, D::kCrownHeight},
                     u);
    // The price and "per month" on one baseline, and the plan's line under them.
    const ui::TextStyle price{ui::ZelkFonts::kInter, D::kPriceSize * u, 900, 1.3, Qt::white};
    const ui::TextStyle perMonth{ui::ZelkFonts::kInter, D::kSmallSize * u, 600, D::kSmallLineHeight,
                                 QColor::fromRgba(D::kGrey)};
    // Taking the larger of the two baselines leaves room for the taller font, and both texts are
    // then drawn on that one line.
    const double baseline =
        D::kPriceRow.y() * u + std::max(baselineIn(price, q.device()), baselineIn(perMonth, q.device()));
    q.setFont(price.font(q.device()));
    q.setPen(price.color);
    q.drawText(QPointF(D::kPriceRow.x() * u, baseline), _price);
    const double priceWidth = QFontMetricsF(price.font(q.device()), q.device()).horizontalAdvance(_price);
    q.setFont(perMonth.font(q.device()));
    q.setPen(perMonth.color);
    // With an empty price both the width and the gap are zero, so the suffix starts at the left
    // edge of the row.
    q.drawText(QPointF(D::kPriceRow.x() * u + priceWidth + (_price.isEmpty() ? 0 : D::kPriceGap * u), baseline),
               i18n::tr(QStringLiteral("v2.premium_tariff.card_per_month")));
    const ui::TextStyle subtitle{ui::ZelkFonts::kInter, D::kSmallSize * u, 600, D::kSmallLineHeight,
                                 QColor::fromRgba(D::kGold)};
    ui::TextBlock(i18n::tr(QStringLiteral("v2.premium.card_subtitle")), subtitle, body.width() - D::kSubtitle.x() * u,
                  Qt::AlignLeft, q.device())
        .paint(q, D::kSubtitle * u);
  });
  {
    paint::PainterSaver stroke(p);
    p.translate(body.topLeft());
    ui::GoldRRectBorderPainter(D::kStroke * u, r).paint(p, body.size());
  }
  // Half the pen width, by which the path is inset so that the whole stroke stays inside the
  // plate.
  const double o = D::kOutline * u / 2;
  p.setPen(QPen(QColor::fromRgba(D::kGold), D::kOutline * u));
  p.setBrush(Qt::NoBrush);
  p.drawPath(paint::roundedRectPath(plate.adjusted(o, o, -o, -o), r));
  p.end();

  // One image per feature row, so the wave only scales pictures.
  _rows.clear();
  const ui::TextStyle feature{ui::ZelkFonts::kInter, D::kFeatureSize * u, 600, D::kFeatureLineHeight,
                              QColor::fromRgba(D::kGrey)};
  const double textLeft = (D::kCheckWidth + D::kCheckGap) * u;
  const double textWidth = (D::kWidth - D::kFeatureLeft) * u - textLeft;
  for (const QString& text : _features) {
    // Measured against the host, since the row image cannot be created until the text's size is
    // known.
    const ui::TextBlock block(text, feature, textWidth, Qt::AlignLeft, _host);
    const double height = std::max(block.height(), D::kCheckHeight * u);
    QImage row = transparentImage(QSizeF(textLeft + block.naturalWidth() + 2, height), dpr);
    QPainter rp(&row);
    rp.setRenderHint(QPainter::Antialiasing);
    drawAssetPicture(rp, QStringLiteral("assets/icons/check_feature.svg"),
                     QRectF(0, (height - D::kCheckHeight * u) / 2, D::kCheckWidth * u, D::kCheckHeight * u));
    block.paint(rp, QPointF(textLeft, (height - block.height()) / 2));
    rp.end();
    _rows.push_back(row);
  }

  // The gold button at rest; the press and the pulse scale it.
  const QRectF face(0, 0, D::kButtonWidth * u, D::kButtonHeight * u);
  // Room for the button's shadow on all four sides; paint must use the same value to place this
  // image.
  const double m = 3 * D::kButtonShadow * u;
  _button = transparentImage(face.size() + QSizeF(2 * m, 2 * m), dpr);
  QPainter bp(&_button);
  bp.setRenderHint(QPainter::Antialiasing);
  bp.translate(m, m);
  paint::paintOuterShadows(bp, face, D::kButtonRadius * u, ui::ZelkShadows::of(D::kButtonShadow * u));
  bp.fillPath(paint::roundedRectPath(face, D::kButtonRadius * u), QColor::fromRgba(D::kGold));
  const ui::TextStyle label{ui::ZelkFonts::kRaleway, D::kButtonLabelSize * u, 700, D::kButtonLineHeight, Qt::black};
  const ui::TextBlock text(i18n::tr(QStringLiteral("v2.premium_tariff.start_button")), label, face.width(),
                           Qt::AlignHCenter, bp.device());
  text.paint(bp, QPointF(0, (face.height() - text.height()) / 2));
}

void TariffCard::paint(QPainter& painter, const QPointF& origin) {
  const double u = _unit;
  const qreal dpr = paint::devicePixelRatioOf(painter);
  // A cleared key is empty and cannot equal this one, which always contains slashes, so clearing
  // it forces a render.
  const QString key = QStringLiteral("%1/%2/%3").arg(u).arg(dpr).arg(i18n::Translator::instance().locale());
  if (key != _cacheKey) {
    _cacheKey = key;
    _renderStatic(dpr);
  }
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(bounds(origin).topLeft(), _static);
  const QRectF body(origin + QPointF(0, D::kBodyTop * u), QSizeF(D::kWidth * u, D::kBodyHeight * u));
  paint::PainterSaver clip(painter);
  // Keeps the blurred glow and the swelling rows inside the rounded body.
  painter.setClipPath(paint::roundedRectPath(body, D::kRadius * u), Qt::IntersectClip);
  // Swings between 0.35 and 0.65 over one glow cycle.
  const double glowOpacity = 0.5 + 0.15 * std::sin(2 * std::numbers::pi * _glowController.value());
  drawBlurredDisc(painter, body.topLeft() + D::kGlowCentre * u, D::kGlowDiameter * u, D::kGold, D::kGlowSigma * u,
                  glowOpacity);
  const double v = _waveController.value();
  const bool waving = _waveController.isAnimating();
  for (int i = 0; i < static_cast<int>(_rows.size()); ++i) {
    const QImage& row = _rows[i];
    // QImage::size counts device pixels, so dividing by the ratio gives the logical height needed
    // for centring.
    const QSizeF size = QSizeF(row.size()) / dpr;
    const QPointF at = body.topLeft() + QPointF(D::kFeatureLeft * u, (D::kFeatureTop + D::kFeatureStep * i) * u);
    const double s = waving ? tariffWaveScale(i, v) : 1.0;
    if (s == 1.0) {
      painter.drawImage(at, row);
      continue;
    }
    // Swells about its left-centre point.
    paint::PainterSaver rowSaver(painter);
    painter.translate(at + QPointF(0, size.height() / 2));
    painter.scale(s, s);
    painter.drawImage(QPointF(0, -size.height() / 2), row);
  }
  const QRectF button = buttonRect(origin);
  const double s = buttonScale();
  paint::PainterSaver buttonSaver(painter);
  // The button's shadow reaches below the body (about 437 against 434 at unit 1), so the body clip
  // must not apply to it.
  painter.setClipping(false);
  painter.translate(button.center());
  painter.scale(s, s);
  const double m = 3 * D::kButtonShadow * u;
  // The painter now has its origin at the button's centre, so scaling is symmetric; the extra m
  // skips the shadow margin in the image.
  painter.drawImage(QPointF(-button.width() / 2 - m, -button.height() / 2 - m), _button);
}

}  // namespace zelk::screens
