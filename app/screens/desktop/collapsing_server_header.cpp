/*
 * Draws the desktop card of the selected server and morphs it between a tall and a flat form as
 * the progress goes from 0 to 1. setConfig(), setProgress() and a resize run _update(), which
 * syncs the timer, makes or replaces the connect button and ends in _invalidate(). That raises the
 * generation by which paintEvent() knows that its kept picture has to be drawn anew through
 * _paintContent(). The button's place and the painting both come from
 * CollapsingHeaderLayout::compute(), so they stay aligned. The button is a child widget with a
 * picture and generation of its own, so its bounce does not make the header's picture stale.
 */
#include "app/screens/desktop/collapsing_server_header.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/glass/glass_border_overlay.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/text/tabular_text.h"
#include "app/features/vpn/models/vpn_status.h"
#include "app/screens/servers/server_paint_support.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

using namespace std::chrono_literals;
using H = CollapsingServerHeaderDesign;

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The weights 20 and 80 split the controller's 900 ms into 180 ms of shrinking to 0.88 and 720 ms
// of elastic return.
const anim::TweenSequence& bounce() {
  static const anim::TweenSequence s(
      {{{1.0, 0.88}, anim::curves::easeInCubic(), 20}, {{0.88, 1.0}, anim::curves::elasticOut(), 80}});
  return s;
}

}  // namespace

// The moving values follow the eased t, and the progress is clamped first, so scrolling too far
// cannot push the layout past its two ends. The card gets the height that the caption and spacings
// leave. At scale 1 with spacings 15.8 and 16, a box 271 high puts the expanded card at 18.2 +
// 15.8 = 34 with a height of 271 - 34 - 16 = 221; collapsed, a box 110 high leaves 94. From the
// circles on, positions are relative to the card's corner, which _update() and _paintContent()
// add.
CollapsingHeaderLayout CollapsingHeaderLayout::compute(double progress, const ui::ResponsiveScale& scale,
                                                       const QSizeF& box, double topSpacing, double bottomSpacing) {
  const double sf = scale.scaleFactor();
  CollapsingHeaderLayout l;
  const double t = anim::curves::easeInOut().transform(std::clamp(progress, 0.0, 1.0));
  l.t = t;
  const double captionHeight = lerp(H::kCaptionSize * sf, 0, t);
  l.caption = QRectF(30 * sf, -lerp(0, 40 * sf, t), box.width() - 30 * sf, H::kCaptionSize * sf);
  // Reaches 0 at t = 0.4, so the caption is gone before the card has finished moving up into its
  // place.
  l.captionOpacity = std::clamp(1 - 2.5 * t, 0.0, 1.0);
  const double cardTop = captionHeight + lerp(topSpacing, 0, t);
  l.card = QRectF(0, cardTop, box.width(), std::max(0.0, box.height() - cardTop - bottomSpacing));
  l.cardRadius = lerp(29.95 * sf, 25 * sf, t);
  const double W = l.card.width();
  const double Hh = l.card.height();
  const double outer = lerp(300 * sf, 221 * sf, t);
  // Collapsed at scale 1, the outer circle is 221 across in a card 94 high. Its top is (94 - 221)
  // / 2 = -63.5 and its right edge W + 60, so it overhangs the card, whose clip cuts it off.
  l.circles = QRectF(lerp(1035 * sf, W - 221 * sf + 60 * sf, t), lerp(-92 * sf, (Hh - 221 * sf) / 2, t), outer, outer);
  l.middleDiameter = lerp(195 * sf, 144 * sf, t);
  l.innerDiameter = lerp(75 * sf, 55 * sf, t);
  l.iconSize = lerp(40.5 * sf, 30 * sf, t);
  const double flag = lerp(33.6 * sf, 28 * sf, t);
  l.flag = QRectF(lerp(30 * sf, 28 * sf, t), lerp(33.38 * sf, (Hh - 28 * sf) / 2, t), flag, flag);
  l.titleSize = lerp(27.19 * sf, 16 * sf, t);
  l.titleTopLeft = QPointF(lerp(78 * sf, 70 * sf, t), lerp(36.585 * sf, (Hh - 16 * sf) / 2, t));
  l.tagsTopLeft = QPointF(lerp(78 * sf, 290 * sf, t), lerp(80 * sf, (Hh - 25 * sf) / 2, t));
  l.tagGap = lerp(12 * sf, 8 * sf, t);
  l.expandedButton = QRectF(57 * sf, 140 * sf, 285 * sf, 55 * sf);
  l.collapsedButton = QRectF(W - 120 * sf - 180 * sf, (Hh - 42 * sf) / 2, 180 * sf, 42 * sf);
  // The two fades do not overlap: the expanded button goes from 1 to 0 while t runs to 0.5, the
  // collapsed one from 0 to 1 after that. At t = 0.25 they are 0.5 and 0. One button widget at a
  // time is therefore enough.
  l.expandedOpacity = std::clamp(1 - 2 * t, 0.0, 1.0);
  l.collapsedOpacity = std::clamp(2 * t - 1, 0.0, 1.0);
  l.timerSize = lerp(27.19 * sf, 16 * sf, t);
  // Collapsed, the row is placed from the right edge. At scale 1 the button spans W - 300 to W -
  // 120, the timer ends at W - 320 and the IP at W - 420, which leaves 100 for the timer's digits.
  l.timerRight = W - lerp(120 * sf, 320 * sf, t);
  l.timerTop = lerp(50 * sf, (Hh - 16 * sf) / 2, t);
  l.ipSize = lerp(13.65 * sf, 14 * sf, t);
  l.ipRight = W - lerp(120 * sf, 420 * sf, t);
  l.ipTop = lerp(83.5 * sf, (Hh - 14 * sf) / 2, t);
  return l;
}

PressAnimatedGlassButton::PressAnimatedGlassButton(std::function<void()> onTap, QWidget* parent,
                                                   anim::FrameScheduler& scheduler)
    : QWidget(parent), _onTap(std::move(onTap)), _controller(900ms, scheduler) {
  _values = _controller.addListener([this](double) { update(); });
  setCursor(Qt::PointingHandCursor);
  // The bounce restarts on every tap and the action does not wait for it.
  new ui::TapHandler(this, ui::TapHandler::wholeWidget(this), [this] {
    _controller.forward(0.0);
    if (_onTap) {
      _onTap();
    }
  });
}

// The generation is the key of the kept face, so it rises only for a real change. _update() passes
// an equal look on each wheel step within one form, and raising it then would draw the glass again
// every time.
void PressAnimatedGlassButton::setLook(const Look& look, double scaleFactor) {
  if (look == _look && scaleFactor == _sf) {
    return;
  }
  _look = look;
  _sf = scaleFactor;
  ++_lookGeneration;
  update();
}

// Leaves the generation alone, because paintEvent() applies the opacity over the finished face.
void PressAnimatedGlassButton::setOpacity(double opacity) {
  if (opacity != _opacity) {
    _opacity = opacity;
    update();
  }
}

// The controller rests at 0 before the first tap and at 1 after a finished bounce. Both give
// exactly 1.0, which paintEvent() compares with to choose the kept face.
double PressAnimatedGlassButton::pressScale() const {
  const double v = _controller.value();
  return v > 0 && v < 1 ? bounce().at(v) : 1.0;
}

void PressAnimatedGlassButton::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const double s = pressScale();
  if (s == 1.0 && _opacity == 1.0) {
    // At rest the button is the same picture on every frame the background beneath moves.
    _face.draw(painter, event->region(), size(), _lookGeneration, [this](QPainter& p) { _paintButton(p); });
    return;
  }
  painter.setOpacity(_opacity);
  if (s == 1.0) {
    // Fading with the header's collapse, a frame for every wheel notch: the same picture, as a
    // whole at the opacity (its glass is blurred and shaded only once).
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const paint::DrawingFor drawing(this);  // the picture is this button's, let go when it hides
    painter.drawImage(QPointF(0, 0), _face.picture(_lookGeneration, paint::devicePixelsOf(size(), dpr), dpr,
                                                   [this](QPainter& p) { _paintButton(p); }));
    return;
  }
  // During the bounce the button is drawn live, as its size differs from frame to frame. The
  // transforms act on the drawing in reverse order: the centre moves to the origin, is scaled
  // there and moves back, so the button shrinks towards its middle and not its top-left corner.
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(s, s);
  painter.translate(-centre);
  _paintButton(painter);
}

// Paints the plate, the glass clipped to the same rounding, then the label, which the saver's
// scope has freed from the clip. The look's radius and font size are already scaled, while its
// glass sizes are design values, so _sf is passed along with them.
void PressAnimatedGlassButton::_paintButton(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect = QRectF(this->rect());
  const double r = _look.borderRadius;
  painter.setPen(Qt::NoPen);
  painter.setBrush(_look.backgroundColor);
  painter.drawRoundedRect(rect, r, r);
  {
    paint::PainterSaver saver(painter);
    QPainterPath clip;
    clip.addRoundedRect(rect, r, r);
    painter.setClipPath(clip);
    ui::LiquidGlassPainter::paint(painter, _look.glass, _sf, nullptr);
  }
  const ui::TextBlock label(_look.label, {ui::ZelkFonts::kRaleway, _look.fontSize, 600, 1.3, _look.textColor},
                            rect.width(), Qt::AlignHCenter, painter.device());
  label.paint(painter, QPointF(0, (rect.height() - label.height()) / 2));
}

CollapsingServerHeader::CollapsingServerHeader(QWidget* parent, anim::FrameScheduler& scheduler, time::Clock& clock)
    : QWidget(parent), _scheduler(scheduler), _clock(clock) {
  setObjectName(QStringLiteral("collapsing_server_header"));
  // The texts change with the language, and the picture with them.
  connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] { _invalidate(); });
}

CollapsingServerHeader::~CollapsingServerHeader() = default;

void CollapsingServerHeader::setConfig(Config config) {
  _config = std::move(config);
  _update();
}

void CollapsingServerHeader::setProgress(double progress) {
  if (progress == _config.progress) {
    return;
  }
  _config.progress = progress;
  _update();
}

CollapsingHeaderLayout CollapsingServerHeader::layout() const {
  return CollapsingHeaderLayout::compute(_config.progress, _config.scale, QSizeF(size()), _config.topSpacing,
                                         _config.bottomSpacing);
}

// Connecting counts as active too, so the button already offers to disconnect before the tunnel is
// up.
bool CollapsingServerHeader::isActive() const {
  const auto status = vpn::VpnStateAdapter(_config.vpnState).status();
  return status == vpn::VpnStatus::connected || status == vpn::VpnStatus::connecting;
}

// While connected, the server's public address wins and the assigned one is the fallback. While
// connecting there is only the public one, which may be none. Without a selected server the result
// is none, even if a tunnel is up.
std::optional<QString> CollapsingServerHeader::ipAddress() const {
  if (!_config.server) {
    return std::nullopt;
  }
  // The address of the server the tunnel goes to, which on desktops need not be the
  // selected one.
  if (const auto* connected = std::get_if<vpn::VpnConnected>(&_config.vpnState)) {
    if (connected->server.publicIp) {
      return connected->server.publicIp;
    }
    return connected->assignedIp;
  }
  if (const auto* connecting = std::get_if<vpn::VpnConnecting>(&_config.vpnState)) {
    return connecting->server.publicIp;
  }
  return std::nullopt;
}

// The elapsed time is worked out at each call, not added up from ticks, so a late or skipped tick
// leaves no error in the text.
std::optional<QString> CollapsingServerHeader::timerText() const {
  if (!_config.server || !isActive() || !_since) {
    return std::nullopt;
  }
  return shared::formatElapsed(_since->elapsed(_clock));
}

// The order is the drawing order, left to right. A favourite with latency 42 gives "42 ms", the
// favourite tag and the premium tag; another server gives the first and last.
QStringList CollapsingServerHeader::tags() const {
  if (!_config.server) {
    return {};
  }
  QStringList tags{QString::number(_config.server->latency) + QStringLiteral(" ms")};
  if (_config.server->isFavorite) {
    tags << i18n::tr(QStringLiteral("v2.tag.favorite"));
  }
  tags << i18n::tr(QStringLiteral("v2.tag.premium"));
  return tags;
}

void CollapsingServerHeader::_syncTimer() {
  // Counted on the monotonic clock from the connection's start, so setting the wall clock
  // neither jumps the time nor makes it negative; a rebuild keeps the count, a new
  // connection restarts it.
  _since = vpn::VpnStateAdapter(_config.vpnState).connectedSince();
  // Out of sight (another tab, the window in the tray) nothing counts: the text is read
  // from the clock when the header is drawn again.
  if (!_since || !isVisible()) {
    _tick.cancel();
    return;
  }
  // A running tick is left alone: _update() comes through here on every wheel step, and a restart
  // would push the next tick a full second away each time.
  if (!_tick.isActive()) {
    _tick = _clock.periodic(1s, [this] { _invalidate(); });
  }
}

void CollapsingServerHeader::_update() {
  _syncTimer();
  const auto l = layout();
  const double sf = _config.scale.scaleFactor();
  // Without a server there is no button, nor exactly halfway at t = 0.5, where both opacities are
  // 0.
  const bool wantButton = _config.server.has_value() && (l.expandedOpacity > 0 || l.collapsedOpacity > 0);
  const bool expanded = l.expandedOpacity > 0;
  // _button is a QPointer, so the delete also clears it, and the next block sees that a new one is
  // needed.
  if (!wantButton || (_button && expanded != _buttonExpanded)) {
    // The two buttons are different views: crossing the middle makes the other one.
    delete _button;
  }
  if (wantButton && !_button) {
    _button = new PressAnimatedGlassButton({}, this, _scheduler);
    _buttonExpanded = expanded;
    _button->setObjectName(expanded ? QStringLiteral("header_connect_button_expanded")
                                    : QStringLiteral("header_connect_button_collapsed"));
    // A child added to a parent that is already on screen stays hidden until it is shown
    // explicitly.
    _button->show();
  }
  if (_button) {
    const bool active = isActive();
    PressAnimatedGlassButton::Look look;
    // The layout gives the button relative to the card, but the widget is a child of the header.
    // Expanded at scale 1 with the default top spacing, its y is 34 + 140 = 174.
    const QRectF rect = (expanded ? l.expandedButton : l.collapsedButton).translated(l.card.topLeft());
    look.borderRadius = (expanded ? 47.54 : 35) * sf;
    look.fontSize = (expanded ? 17.48 : 15) * sf;
    look.backgroundColor = active ? QColor::fromRgba(0x80000000) : QColor(Qt::white);
    look.textColor = active ? QColor(Qt::white) : QColor(Qt::black);
    look.label = i18n::tr(active ? QStringLiteral("v2.button.disconnect") : QStringLiteral("v2.button.connect"));
    look.glass.width = expanded ? 285 : 180;
    look.glass.height = expanded ? 55 : 42;
    look.glass.borderRadius = expanded ? 47.5357 : 35;
    look.glass.opacity = 0.75;
    look.glass.blurSigma = 1;
    look.glass.arcsOnTop = true;
    look.glass.showInnerShadows = true;
    look.glass.arcEndTaper = 1.8;
    _button->setLook(look, sf);
    _button->setOpacity(expanded ? l.expandedOpacity : l.collapsedOpacity);
    // Set on every update, since a kept button has to switch its action when the connection state
    // changes.
    _button->setOnTap(active ? _config.onDisconnect : _config.onConnect);
    _button->setGeometry(rect.toAlignedRect());
  }
  _invalidate();
}

void CollapsingServerHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _update();
}

// Resumes the tick that hideEvent() stopped. The picture is marked stale as well, because its
// timer text dates from before the header was hidden.
void CollapsingServerHeader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _syncTimer();
  _invalidate();
}

void CollapsingServerHeader::hideEvent(QHideEvent* event) {
  // Cancelled directly and not through _syncTimer(), whose isVisible() check stays true for a
  // minimised window.
  _tick.cancel();
  QWidget::hideEvent(event);
}

void CollapsingServerHeader::_invalidate() {
  ++_generation;
  update();
}

void CollapsingServerHeader::paintEvent(QPaintEvent* event) {
  // The header lies over the animated background, which repaints it with every move of its
  // glow: those frames copy the picture drawn at the last change of the header itself.
  QPainter painter(this);
  _picture.draw(painter, event->region(), size(), _generation, [this](QPainter& p) { _paintContent(p); });
}

void CollapsingServerHeader::_paintContent(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const auto l = layout();
  const double sf = _config.scale.scaleFactor();
  const bool active = isActive();

  if (l.captionOpacity > 0) {
    paint::ScopedOpacity opacity(painter, l.captionOpacity);
    paint::PainterSaver saver(painter);
    // The caption slides up as the card rises towards it. Ending the clip at the card's top keeps
    // the text from showing through the half-transparent card.
    painter.setClipRect(QRectF(0, 0, width(), l.card.top()));
    ui::TextBlock(i18n::tr(QStringLiteral("v2.label.selected_server")),
                  {ui::ZelkFonts::kRaleway, H::kCaptionSize * sf, 700, 1.0, QColor::fromRgba(H::kCaptionColour)},
                  l.caption.width(), Qt::AlignLeft, painter.device())
        .paint(painter, l.caption.topLeft());
  }

  // Kept at the two ends only: between them each frame has a size of its own.
  const bool atRest = l.t <= 0 || l.t >= 1;
  ServerPaintSupport::paintCardSurface(painter, l.card, l.cardRadius, H::kCardFill,
                                       ui::ZelkShadows::scaled(_config.scale, H::kShadowSize),
                                       atRest ? ServerPaintSupport::Keep::Yes : ServerPaintSupport::Keep::No);
  // Lasts to the end of the method, including the early return, and then undoes the shift and the
  // clip. Coordinates from here on are the card's.
  paint::PainterSaver saver(painter);
  painter.translate(l.card.topLeft());
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), l.card.size()), l.cardRadius, l.cardRadius);
  painter.setClipPath(clip);
  ui::paintGlassBorder(painter, l.card.size(), l.cardRadius, 0.65);

  // Status circles.
  painter.setPen(Qt::NoPen);
  const QPointF c = l.circles.center();
  auto circle = [&](double d, QRgb colour) {
    painter.setBrush(QColor::fromRgba(colour));
    painter.drawEllipse(c, d / 2, d / 2);
  };
  // Drawn from the largest to the smallest around one centre, so the inner circle and the icon end
  // up on top.
  circle(l.circles.width(), H::kOuterCircle);
  circle(l.middleDiameter, H::kMiddleCircle);
  circle(l.innerDiameter, active ? H::kActiveCircle : H::kIdleCircle);
  ServerPaintSupport::paintTintedSvg(
      painter,
      active ? QStringLiteral("assets/icons/octagon_check.svg") : QStringLiteral("assets/icons/octagon_warning.svg"),
      QRectF(c.x() - l.iconSize / 2, c.y() - l.iconSize / 2, l.iconSize, l.iconSize),
      QColor::fromRgba(active ? H::kActiveIconTint : H::kIdleIconTint));

  // A grey disc takes the flag's place, and the return leaves out the tags, the timer and the IP,
  // which need a server.
  if (!_config.server) {
    painter.setBrush(QColor::fromRgba(0xFF3B3B3B));
    painter.drawEllipse(l.flag);
    ui::TextBlock(i18n::tr(QStringLiteral("v2.text.server_not_selected")),
                  {ui::ZelkFonts::kRaleway, l.titleSize, 600, 1.0, QColor::fromRgba(H::kEmptyTextColour)},
                  l.card.width(), Qt::AlignLeft, painter.device())
        .paint(painter, l.titleTopLeft);
    return;
  }
  const auto& server = *_config.server;
  ServerPaintSupport::paintFlag(painter, l.flag, server.countryCode);
  ui::TextBlock(server.localizedCountry() + QStringLiteral(", ") + server.city,
                {ui::ZelkFonts::kRaleway, l.titleSize, 700, 1.0, QColor::fromRgba(H::kTitleColour)}, l.card.width(),
                Qt::AlignLeft, painter.device())
      .paint(painter, l.titleTopLeft);

  // Tags.
  const ui::TextStyle pillStyle{ui::ZelkFonts::kRaleway, H::kPillTextSize * sf, 600, 1.0,
                                QColor::fromRgba(H::kPillText)};
  // The pills are measured with the font they are drawn in, so each fits its text. At scale 1 a
  // text 50 wide makes a pill of 50 + 2 * 14 = 78, and in the expanded form the next one starts 78
  // + 12 = 90 further on.
  const QFont pillFont = pillStyle.font(painter.device());
  const QFontMetricsF pillMetrics(pillFont);
  double x = l.tagsTopLeft.x();
  for (const QString& tag : tags()) {
    const double w = pillMetrics.horizontalAdvance(tag) + 2 * H::kPillPadding * sf;
    const QRectF pill(x, l.tagsTopLeft.y(), w, H::kPillHeight * sf);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(H::kPillFill));
    painter.drawRoundedRect(pill, H::kPillRadius * sf, H::kPillRadius * sf);
    painter.setFont(pillFont);
    painter.setPen(pillStyle.color);
    painter.drawText(pill, Qt::AlignCenter, tag);
    x += w + l.tagGap;
  }

  if (const auto text = timerText()) {
    painter.setPen(QColor::fromRgba(H::kTimerColour));
    const ui::TextStyle timerStyle{ui::ZelkFonts::kInter, l.timerSize, 900, 1.0, QColor::fromRgba(H::kTimerColour)};
    // The text has to be laid out first, as its width gives the left edge that makes it end at
    // timerRight.
    const ui::TabularText timer(*text, timerStyle, 0, painter.device());
    timer.paint(painter, QPointF(l.timerRight - timer.width(), l.timerTop));
  }
  if (active) {
    if (const auto ip = ipAddress()) {
      const ui::TextStyle ipStyle{ui::ZelkFonts::kRaleway, l.ipSize, 600, 1.0, QColor::fromRgba(H::kIpColour)};
      const QFont font = ipStyle.font(painter.device());
      const QString text = QStringLiteral("IP: ") + *ip;
      const double w = QFontMetricsF(font).horizontalAdvance(text);
      painter.setFont(font);
      painter.setPen(ipStyle.color);
      // The box is 1 wider than the measured text, which leaves room for rounding.
      painter.drawText(QRectF(l.ipRight - w, l.ipTop, w + 1, l.ipSize), Qt::AlignRight | Qt::AlignVCenter, text);
      // The outlined shield, 1.2 times the text, 4 sf before it.
      const double icon = 1.2 * l.ipSize;
      // At scale 1 collapsed, the text is 14 high and the icon 16.8, so it starts 20.8 left of the
      // text and 1.4 above it, centred on the line.
      ui::GlyphPainter::paint(painter, ui::Glyph::ShieldOutline,
                              QRectF(l.ipRight - w - 4 * sf - icon, l.ipTop + (l.ipSize - icon) / 2, icon, icon),
                              QColor::fromRgba(H::kIpColour));
    }
  }
}

}  // namespace zelk::screens
