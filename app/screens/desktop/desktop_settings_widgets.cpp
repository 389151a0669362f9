/*
 * Draws the settings card and its on/off switch from kept pictures, so that a repaint caused by a
 * moving background mostly copies images. The card blurs what lies behind it into a glass image,
 * lays its shadows, then that glass, then a picture of border and texts, and the toggle sits on
 * top as a child widget. Values flow one way: a tap only calls the owner's callback, and the
 * switch moves when the owner answers with setValue. A scale change goes through _apply, which
 * sizes the card first and then sizes and places the toggle.
 */
#include "app/screens/desktop/desktop_settings_widgets.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/buttons/zelk_toggle_painter.h"
#include "app/core/widgets/glass/glass_border_overlay.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/curves.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

namespace {
using T = DesktopToggleDesign;
using C = DesktopSettingCardDesign;

// Blends each channel, alpha included, in a straight line: halfway from 0xFF6B6B6B to 0xFFFFFFFF
// each colour channel goes from 107 to about 181. `t` is not clamped here, so the caller must keep
// it within 0 to 1.
QColor mix(QRgb a, QRgb b, double t) {
  const QColor x = QColor::fromRgba(a);
  const QColor y = QColor::fromRgba(b);
  return QColor::fromRgbF(x.redF() + (y.redF() - x.redF()) * t, x.greenF() + (y.greenF() - x.greenF()) * t,
                          x.blueF() + (y.blueF() - x.blueF()) * t, x.alphaF() + (y.alphaF() - x.alphaF()) * t);
}
}  // namespace

void DesktopToggleBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  // The same sweep, colours and stops as the phone toggle's border.
  ui::ToggleBorderPainter(radius, progress, strokeWidth).paint(painter, size);
}

// The three animations start at the resting values for `value`, so a toggle created on shows as on
// without gliding there.
DesktopToggle::DesktopToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent,
                             anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      _knob(value ? T::kKnobOn : T::kKnobOff, T::kMotion, anim::curves::easeInOut(), scheduler),
      _look(value ? 1 : 0, T::kMotion, anim::curves::linear(), scheduler),
      _border(value ? 1 : 0, T::kMotion, anim::curves::easeInOut(), scheduler) {
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
  // Any of the three may be the one that moves, so each asks for a repaint; the subscriptions are
  // kept as long as the toggle.
  for (auto* a : {&_knob, &_look, &_border}) {
    _repaints.push_back(a->addListener([this](double) { update(); }));
  }
  // Gives the widget a margin and a size before an owner sets its own scale.
  setScaleFactor(1);
  new ui::TapHandler(
      this, ui::TapHandler::area([this](QPointF at) { return QRectF(boxRect()).contains(at.toPoint()); }), [this] {
        // _value stays as it is here. It is read at the time of the tap, so a tap during a glide
        // asks for the opposite of the value being glided to.
        if (_onChanged) {
          _onChanged(!_value);
        }
      });
}

void DesktopToggle::setScaleFactor(double sf) {
  _sf = sf;
  // Room for the glow's blur, which spreads about three sigmas past the knob.
  _margin = static_cast<int>(std::ceil(3 * paint::sigmaFromBlurRadius(T::kGlowBlur * sf))) + 1;
  // The box is rounded before the margins are added, so boxRect() gets whole pixels back: 67 x 31
  // at scale 1.
  setFixedSize(static_cast<int>(std::round(T::kWidth * sf)) + 2 * _margin,
               static_cast<int>(std::round(T::kHeight * sf)) + 2 * _margin);
  update();
}

QRect DesktopToggle::boxRect() const { return {_margin, _margin, width() - 2 * _margin, height() - 2 * _margin}; }

void DesktopToggle::setValue(bool value) {
  // An owner that repeats the current value, for instance when confirming a tap, does not set the
  // animations going again.
  if (value == _value) {
    return;
  }
  _value = value;
  _knob.animateTo(value ? T::kKnobOn : T::kKnobOff);
  _look.animateTo(value ? 1 : 0);
  _border.animateTo(value ? 1 : 0);
}

bool DesktopToggle::isAnimating() const { return _knob.isAnimating() || _look.isAnimating() || _border.isAnimating(); }

void DesktopToggle::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Must hold everything _paintToggle reads that can change, or a stale picture would be copied.
  // At rest the numbers compare equal and nothing is drawn anew.
  const Look key{_knob.value(), _look.value(), _border.value(), _sf, _margin};
  _picture.draw(painter, event->region(), size(), key, [this](QPainter& p) { _paintToggle(p); });
}

void DesktopToggle::_paintToggle(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  // From here on the origin is the box's corner, not the widget's, which leaves the margin free
  // for the glow.
  painter.translate(_margin, _margin);
  const QRectF box(QPointF(0, 0), QSizeF(T::kWidth, T::kHeight) * _sf);
  const double r = T::kRadius * _sf;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(T::kTrack));
  painter.drawRoundedRect(box, r, r);
  DesktopToggleBorderPainter(r, _border.value(), T::kStroke * _sf).paint(painter, box.size());
  // Used both as an opacity and as the share in mix(), which need 0 to 1.
  const double on = std::clamp(_look.value(), 0.0, 1.0);
  // At scale 1 the knob's top is (30.8 - 22.4) / 2 = 4.2, the same gap as at its left when off and
  // at its right when on (67.2 - 26.6 - 36.4).
  const QRectF knob(_knob.value() * _sf, (T::kHeight - T::kKnobHeight) / 2 * _sf, T::kKnobWidth * _sf,
                    T::kKnobHeight * _sf);
  if (on > 0) {
    const qreal dpr = devicePixelRatioF();
    // The blur depends on scale and pixel ratio only. The path starts at the origin, so one image
    // serves every knob position, and its strength comes from the opacity below.
    if (_glow.isNull() || _glow.devicePixelRatio() != dpr || _glowSf != _sf) {
      QPainterPath path;
      path.addRoundedRect(QRectF(QPointF(0, 0), knob.size()), T::kKnobRadius * _sf, T::kKnobRadius * _sf);
      _glow =
          paint::renderBlurredPath(path, Qt::white, paint::sigmaFromBlurRadius(T::kGlowBlur * _sf), dpr, &_glowTopLeft);
      _glowSf = _sf;
    }
    // Keeps the glow's opacity from carrying over to the knob, which is drawn solid after it.
    paint::PainterSaver saver(painter);
    painter.setOpacity(on);
    painter.drawImage(knob.topLeft() + _glowTopLeft, _glow);
  }
  painter.setBrush(mix(T::kKnobOffColour, T::kKnobOnColour, on));
  painter.drawRoundedRect(knob, T::kKnobRadius * _sf, T::kKnobRadius * _sf);
}

// The margins set here are what makes contentsRect() the visible box, so they must be in place
// before _apply() positions the toggle by it. Without a callback there is no toggle, even when
// `showToggle` is true.
DesktopSettingCard::DesktopSettingCard(const ui::ResponsiveScale& scale, QString title, QString subtitle, bool value,
                                       std::function<void(bool)> onChanged, bool showToggle, QWidget* parent)
    : QWidget(parent), _scale(scale), _title(std::move(title)), _subtitle(std::move(subtitle)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setContentsMargins(C::kMargin, C::kMargin, C::kMargin, C::kMargin);
  if (showToggle && onChanged) {
    _toggle = new DesktopToggle(value, std::move(onChanged), this);
  }
  _apply();
}

void DesktopSettingCard::setScale(const ui::ResponsiveScale& scale) {
  _scale = scale;
  _apply();
}

void DesktopSettingCard::setValue(bool value) {
  if (_toggle) {
    _toggle->setValue(value);
  }
}

// Needs no clearing of the face picture: both texts are part of its key, so the next paint draws
// it again.
void DesktopSettingCard::setTexts(const QString& title, const QString& subtitle) {
  _title = title;
  _subtitle = subtitle;
  update();
}

// The source is not owned: it must outlive the card or be replaced with null first.
void DesktopSettingCard::setBackdropSource(const paint::BackdropSource* source) {
  _backdrop = source;
  update();
}

// The widget starts kMargin before its box on both axes: a box wanted at (100, 50) puts the widget
// at (60, 10).
void DesktopSettingCard::placeBoxAt(const QPoint& topLeft) { move(topLeft - QPoint(C::kMargin, C::kMargin)); }

void DesktopSettingCard::_apply() {
  _sf = _scale.scaleFactor();
  // The shadows' key is the factor alone, while they are made from the whole _scale, so a new
  // scale drops them explicitly.
  _shadows.clear();
  setFixedSize(static_cast<int>(std::round(C::kWidth * _sf)) + 2 * C::kMargin,
               static_cast<int>(std::round(C::kHeight * _sf)) + 2 * C::kMargin);
  if (_toggle) {
    // Comes before the move, which reads the toggle's new width, height and glow margin.
    _toggle->setScaleFactor(_sf);
    const QRectF box = contentsRect();
    // The glow margin is added back so that the visible switch, not the wider widget, is measured
    // from the card's right. Vertically the margins are equal and cancel out in the centring.
    _toggle->move(QPointF(box.right() + 1 - C::kToggleRight * _sf - _toggle->width() + _toggle->glowMargin(),
                          box.center().y() - _toggle->height() / 2.0 + C::kToggleDrop * _sf)
                      .toPoint());
  }
  update();
}

void DesktopSettingCard::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRectF box(contentsRect());
  const double r = C::kRadius * _sf;
  const qreal dpr = devicePixelRatioF();
  const QRegion region = event->region();

  QImage& glass = _glass.image();
  if (_backdrop) {
    const QRectF mine = paint::rectInSource(*_backdrop, *this);
    // The card's box as it lies in the source's coordinates, leaving out the shadow margin.
    const QRectF under(mine.topLeft() + box.topLeft(), box.size());
    const paint::DrawingFor drawing(this);
    _backdrop->blurredBackdropInto(glass, under, C::kBlur * _sf, dpr);
  }
  const QSize pixels = (box.size() * dpr).toSize();
  // With no source, or when the blur did not yield an image of the expected size and ratio, a
  // transparent one stands in and only the tint shows.
  if (!_backdrop || glass.size() != pixels || glass.devicePixelRatio() != dpr) {
    _glass.reuse(pixels, dpr).fill(Qt::transparent);
  }
  // Must precede _opaqueMiddle, which judges the final alpha. Over a transparent image the
  // half-opaque fill stays see-through, so the shadows are then laid under the whole box.
  _mask.tintAndCut(glass, box.size(), r, QColor::fromRgba(C::kFill));

  // The shadows reach under the whole box; where the glass above them is opaque (between the
  // rounded ends, all of it over the moving background) it covers them whole, so they are laid
  // around it only.
  const QRect middle = _opaqueMiddle(glass, r);
  _shadows.draw(painter, middle.isEmpty() ? region : region - middle, size(), _sf, [&](QPainter& layer) {
    layer.setRenderHint(QPainter::Antialiasing);
    paint::paintOuterShadows(layer, box, r, ui::ZelkShadows::scaled(_scale, C::kShadowX));
  });
  paint::drawImageInRegion(painter, box.topLeft(), glass, region);

  // Whether there is a toggle belongs to the key because it changes the width left for the texts.
  _face.draw(painter, region, size(), {_title, _subtitle, _sf, _toggle != nullptr},
             [this](QPainter& p) { _paintFace(p); });
}

QRect DesktopSettingCard::_opaqueMiddle(const QImage& glass, double radius) const {
  // The box between its rounded ends, a pixel in from its top and bottom edges and two from
  // where the ends' curves meet them, in whole logical pixels; opaque only if every device
  // pixel it touches is.
  const QRect box = contentsRect();
  const int end = static_cast<int>(std::ceil(radius)) + 2;
  // With a radius of 35, `end` is 37, so a 558 x 116 box leaves a middle of 484 x 114.
  const QRect middle = box.adjusted(end, 1, -end, -1);
  if (middle.isEmpty() || glass.isNull()) {
    return {};
  }
  // Its device pixels in the glass, and one more on each side in case the glass does not land
  // on whole device pixels.
  const qreal dpr = glass.devicePixelRatio();
  const QRect at = middle.translated(-box.topLeft());
  // QRect takes its second corner as inclusive, so the plain ceil there already reaches one pixel
  // further. At ratio 1 the 114 rows of the example become rows 0 to 115, just filling the glass.
  const QRect touched(
      QPoint(static_cast<int>(std::floor(at.left() * dpr)) - 1, static_cast<int>(std::floor(at.top() * dpr)) - 1),
      QPoint(static_cast<int>(std::ceil((at.left() + at.width()) * dpr)),
             static_cast<int>(std::ceil((at.top() + at.height()) * dpr))));
  // The bounds are checked first, so the pixel test only gets a rectangle inside the image.
  if (!glass.rect().contains(touched) || !paint::isOpaqueWithin(glass, touched)) {
    return {};
  }
  return middle;
}

void DesktopSettingCard::_paintFace(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(contentsRect());
  const double r = C::kRadius * _sf;
  {
    // The border is drawn from the box's corner, the texts in widget coordinates, so the shift
    // must end with this block.
    paint::PainterSaver saver(painter);
    painter.translate(box.topLeft());
    ui::paintGlassBorder(painter, box.size(), r, C::kBorderWidth);
  }
  const ui::TextStyle title{ui::ZelkFonts::kRaleway, C::kTitleSize * _sf, 600, 1.3, Qt::white};
  const ui::TextStyle subtitle{ui::ZelkFonts::kRaleway, C::kSubtitleSize * _sf, 600, 1.3,
                               QColor::fromRgba(C::kSubtitle)};
  // At scale 1 this leaves 558 - 30 - 121 = 407 for the texts beside a toggle, and 498 without
  // one.
  const double textWidth = box.width() - C::kTextLeft * _sf - (_toggle ? (C::kToggleRight + 80) * _sf : 30 * _sf);
  const ui::TextBlock first(_title, title, textWidth, Qt::AlignLeft, this);
  const ui::TextBlock second(_subtitle, subtitle, textWidth, Qt::AlignLeft, this);
  // Centres title and subtitle as one block by their measured heights.
  const double top = box.top() + (box.height() - first.height() - second.height()) / 2;
  first.paint(painter, QPointF(box.left() + C::kTextLeft * _sf, top));
  second.paint(painter, QPointF(box.left() + C::kTextLeft * _sf, top + first.height()));
}

}  // namespace zelk::screens
