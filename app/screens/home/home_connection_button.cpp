/*
 * Draws a pill-shaped connect button and runs its animations. Taps and configure() change the
 * state, four controllers turn that state into progress values, and look() gathers those values
 * into one snapshot for painting. Every controller tick requests a repaint, and paintEvent()
 * redraws the pill only when the snapshot, scale or labels differ from the cached picture's key.
 * The shown state can run ahead of the configured one after a tap, until the next configure()
 * confirms or reverts it.
 */
#include "app/screens/home/home_connection_button.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::screens {
namespace {

using Content = ConnectionButtonLook::Content;
using D = ConnectionButtonDesign;

// Index into the two-entry design arrays: 1 for desktop, 0 for everything else.
int formIndex(const ui::ResponsiveScale& scale) { return scale.isDesktop() ? 1 : 0; }

// Blends channel by channel and always returns an opaque colour, ignoring the alpha of both
// inputs. White to black at 0.25 gives a grey of 0.75; t outside 0 to 1 is clamped.
QColor mix(QColor a, QColor b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}

// The shares add up to 1, so t maps straight onto the legs: 0.2 is the lowest point and 0.6 is
// half way through the elastic return.
const anim::TweenSequence& bounce() {
  static const anim::TweenSequence sequence({
      {{1.0, D::kBounceLow}, anim::curves::easeInCubic(), D::kBounceDownShare},
      {{D::kBounceLow, 1.0}, anim::curves::elasticOut(), 1.0 - D::kBounceDownShare},
  });
  return sequence;
}

void paintContent(QPainter& painter, const QRectF& box, const ui::ResponsiveScale& scale, Content content, double color,
                  double spinnerTurn) {
  const int f = formIndex(scale);
  const double sf = scale.scaleFactor();
  const double labelSize = D::kLabel[f] * sf;
  if (content == Content::Spinner) {
    const double side = D::kSpinnerSide * labelSize;
    const double stroke = D::kSpinnerStroke * sf;
    const QRectF arc(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // An arc that grows and shrinks while it turns, as indeterminate spinners do.
    const double phase = std::fmod(spinnerTurn * 2, 1.0);
    // The sweep runs from 30 to 270 degrees and back, twice per spinner turn. At a turn of 0.25
    // the phase is 0.5, the cosine is -1 and the sweep is at its widest, 270.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
    const double start = 360 * spinnerTurn * 1.5;
    paint::PainterSaver saver(painter);
    QPen pen(Qt::black, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so half the stroke is taken off each side to keep the arc within
    // the spinner's square.
    const QRectF inset = arc.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus signs make the
    // spinner run clockwise.
    painter.drawArc(inset, static_cast<int>(-start * 16), static_cast<int>(-sweep * 16));
    return;
  }
  // The text colour runs opposite to the pill's, black on light and white on dark, from the same
  // colour value.
  const ui::TextStyle style{ui::ZelkFonts::kRaleway, labelSize, D::kLabelWeight, D::kLabelLineHeight,
                            mix(Qt::black, Qt::white, color)};
  const ui::TextBlock text(ConnectionButtonPainter::labelOf(content), style, box.width(), Qt::AlignHCenter,
                           painter.device());
  text.paint(painter, QPointF(box.left(), box.center().y() - text.height() / 2));
}

}  // namespace

// Both ends give exactly 1, so a controller resting at 0 or at 1 leaves the pill at full size.
double connectionButtonBounce(double t) {
  if (t <= 0.0 || t >= 1.0) {
    return 1.0;
  }
  return bounce().at(t);
}

// The spinner falls into the connect branch. It draws no text, but paintEvent() still asks for its
// label when it builds the key.
QString ConnectionButtonPainter::labelOf(Content content) {
  return i18n::tr(content == Content::Disconnect ? QStringLiteral("v2.button.disconnect")
                                                 : QStringLiteral("v2.button.connect"));
}

void ConnectionButtonPainter::paint(QPainter& painter, const QSizeF& size, const ui::ResponsiveScale& scale,
                                    const ConnectionButtonLook& look) {
  const int f = formIndex(scale);
  const double sf = scale.scaleFactor();
  const QRectF box(QPointF(0, 0), size);
  const double radius = D::kRadius[f] * sf;
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = box.center();
  painter.translate(centre);
  painter.scale(look.scale, look.scale);
  painter.translate(-centre);

  const QPainterPath pill = paint::roundedRectPath(box, radius);
  painter.fillPath(pill, mix(Qt::white, Qt::black, look.color));

  // The sizes here stay in design units because the scale factor is passed to the glass painter
  // separately; the pill's own radius is already multiplied.
  ui::LiquidGlassConfig glass;
  glass.width = D::kWidth[f];
  glass.height = D::kHeight[f];
  glass.borderRadius = D::kRadius[f];
  glass.opacity = D::kGlassOpacity;
  glass.blurSigma = D::kGlassBlur;
  glass.showArcs = true;
  glass.arcsOnTop = true;
  glass.arcEndTaper = D::kGlassTaper;
  paint::paintClipped(painter, pill, [&](QPainter& p) { ui::LiquidGlassPainter::paint(p, glass, sf, nullptr); });

  // At a fade of 0.25 the old content is drawn at 0.75 and the new at 0.25. The block closes the
  // first opacity scope before the second opens.
  if (look.fade < 1.0 && look.previous != look.content) {
    paint::ScopedOpacity out(painter, 1.0 - look.fade);
    paintContent(painter, box, scale, look.previous, look.color, look.spinnerTurn);
  }
  paint::ScopedOpacity in(painter, look.fade);
  paintContent(painter, box, scale, look.content, look.color, look.spinnerTurn);
}

ConnectionButton::ConnectionButton(const ui::ResponsiveScale& scale, bool isConnected, bool isConnecting,
                                   std::function<void()> onTap, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _scaleInfo(scale),
      _isConnected(isConnected),
      _isConnecting(isConnecting),
      _visuallyConnected(isConnected),
      _onTap(std::move(onTap)),
      _color(D::kColor, scheduler),
      _scale(D::kBounce, scheduler),
      _fade(D::kCrossFade, scheduler),
      _spinner(D::kSpinnerTurn, scheduler) {
  setObjectName(QStringLiteral("connectionButton"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
  // Colour and fade start at their end values, so a new button appears in its state without
  // animating into it.
  _color.setValue(isConnected ? 1.0 : 0.0);
  _fade.setValue(1.0);
  _content = _previous = _wantedContent();
  // The subscriptions are kept in a member declared after the controllers, so they are destroyed
  // before the controllers they came from.
  for (auto* controller : {&_color, &_scale, &_fade, &_spinner}) {
    _repaints.push_back(controller->addListener([this](double) { QWidget::update(); }));
  }
  _applySize();
  _syncSpinner();
  new ui::TapHandler(this, ui::TapHandler::area([this](QPointF at) { return _hits(at); }, true), [this] { tap(); });
}

QSizeF ConnectionButton::designSize() const {
  const int f = formIndex(_scaleInfo);
  const double sf = _scaleInfo.scaleFactor();
  return {D::kWidth[f] * sf, D::kHeight[f] * sf};
}

// Rounds up so the fractional pill fits whole pixels: 241.15 by 65 at factor 1 gives a widget of
// 242 by 65.
void ConnectionButton::_applySize() {
  const QSizeF s = designSize();
  setFixedSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

void ConnectionButton::configure(const ui::ResponsiveScale& scale, bool isConnected, bool isConnecting,
                                 bool flipsOnTap) {
  _flipsOnTap = flipsOnTap;
  if (!(scale == _scaleInfo)) {
    _scaleInfo = scale;
    _applySize();
  }
  // Both flags must be stored before _changeLook(), which picks the content from _isConnecting.
  _isConnected = isConnected;
  _isConnecting = isConnecting;
  // Compared with the shown state, not the last configured one: a tap's flip that is now confirmed
  // causes no second bounce, while one that is contradicted is animated back.
  if (_isConnected != _visuallyConnected) {
    _changeLook(_isConnected);
  }
  // Needed even after _changeLook(), since _isConnecting can change while the connected state
  // stays the same. Unchanged content returns early and leaves a running fade alone.
  _setContent(_wantedContent());
  _syncSpinner();
  QWidget::update();
}

Content ConnectionButton::_wantedContent() const {
  if (_isConnecting) {
    return Content::Spinner;
  }
  return _visuallyConnected ? Content::Disconnect : Content::Connect;
}

// A change in the middle of a fade starts again from 0, with the content current until then as the
// one fading out.
void ConnectionButton::_setContent(Content content) {
  if (content == _content) {
    return;
  }
  _previous = _content;
  _content = content;
  _fade.setValue(0.0);
  _fade.forward();
}

void ConnectionButton::_changeLook(bool connected) {
  _syncTickerModes();
  _visuallyConnected = connected;
  if (connected) {
    _color.forward();
  } else {
    _color.reverse();
  }
  // The bounce restarts from 0 on each change, whereas the colour turns round from wherever it
  // stands.
  _scale.setValue(0.0);
  _scale.forward();
  _setContent(_wantedContent());
}

// The spinner keeps turning while it fades out. No call marks the end of that fade, so
// paintEvent() calls this too, and the fade's last repaint stops it. The isAnimating() checks keep
// repeated calls from restarting a running spinner.
void ConnectionButton::_syncSpinner() {
  const bool spinning = _content == Content::Spinner || (_previous == Content::Spinner && _fade.value() < 1.0);
  if (spinning && !_spinner.isAnimating()) {
    _syncTickerModes();
    _spinner.repeat();
  } else if (!spinning && _spinner.isAnimating()) {
    _spinner.stop();
  }
}

void ConnectionButton::_syncTickerModes() {
  // A hidden tab's button must not tick: the controllers follow the scope they live in.
  const auto mode = anim::tickerModeFor(this);
  for (auto* controller : {&_color, &_scale, &_fade, &_spinner}) {
    controller->setTickerMode(mode);
  }
}

ConnectionButtonLook ConnectionButton::look() const {
  return {_color.value(), connectionButtonBounce(_scale.value()), _content, _previous, _fade.value(), _spinner.value()};
}

void ConnectionButton::tap() {
  if (_isConnecting) {
    return;
  }
  // Flips only the shown state; _isConnected waits for configure(). The flip comes before the
  // callback, so a configure() made inside it has the last word.
  if (_flipsOnTap) {
    _changeLook(!_visuallyConnected);
  }
  if (_onTap) {
    // The callback may rebuild or remove the button; nothing of it is touched after.
    auto callback = _onTap;
    callback();
  }
}

// At a bounce of 0.88 a pill 65 high is drawn 57.2 high, so its top edge lies at 3.9 and a click
// at 2 misses.
bool ConnectionButton::_hits(const QPointF& point) const {
  // The pill as drawn at its current bounce scale.
  const QRectF box(QPointF(0, 0), designSize());
  const double s = connectionButtonBounce(_scale.value());
  const QPointF c = box.center();
  const QRectF drawn(c - QPointF(box.width() * s / 2, box.height() * s / 2), box.size() * s);
  const int f = formIndex(_scaleInfo);
  return paint::roundedRectPath(drawn, D::kRadius[f] * _scaleInfo.scaleFactor() * s).contains(point);
}

void ConnectionButton::showEvent(QShowEvent* event) {
  _syncTickerModes();
  QWidget::showEvent(event);
}

void ConnectionButton::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  _syncSpinner();
  // One snapshot serves both the key and the drawing, so the cached picture always matches its
  // key. The labels are in the key because a change of language alters the text without altering
  // the look.
  const ConnectionButtonLook now = look();
  const PictureKey key{_scaleInfo.scaleFactor(),
                       formIndex(_scaleInfo),
                       now.color,
                       now.scale,
                       now.fade,
                       now.spinnerTurn,
                       now.content,
                       now.previous,
                       ConnectionButtonPainter::labelOf(now.content),
                       ConnectionButtonPainter::labelOf(now.previous)};
  _picture.draw(painter, event->region(), size(), key,
                [&](QPainter& p) { ConnectionButtonPainter::paint(p, designSize(), _scaleInfo, now); });
}

}  // namespace zelk::screens
