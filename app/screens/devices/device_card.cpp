#include "app/screens/devices/device_card.h"

#include "app/core/theme/zelk_shadows.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/devices/frosted_backdrop.h"
#include "app/screens/devices/scan_button.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"

#include <QPainter>

#include <cmath>

namespace zelk::screens {

namespace {

using D = DeviceCardDesign;

std::vector<paint::BoxShadow> cardShadows(const DeviceCardDesign& design, double sf) {
  // ZelkShadows scale with the scale factor: a scale of sf for width 1440 * sf.
  return ui::ZelkShadows::scaled(ui::ResponsiveScale(393 * sf, 852 * sf), design.shadowUnit);
}

}  // namespace

void DeviceCardPainter::paintPanel(QPainter& painter, const QSizeF& box, const DeviceCardDesign& design, double sf) {
  const double r = design.radius * sf;
  const QRectF rect(QPointF(0, 0), box);
  paint::paintOuterShadows(painter, rect, r, cardShadows(design, sf));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(D::kFill));
  painter.drawRoundedRect(rect, r, r);
}

void DeviceCardPainter::paintBorder(QPainter& painter, const QSizeF& box, double sf, double radius) {
  const ui::AlignedLinearGradient gradient{
      QPointF(0.4, -1.0),
      QPointF(0.3, 0.0),
      {{0, QColor::fromRgba(D::kBorderFrom)}, {1, QColor::fromRgba(D::kBorderTo)}}};
  ui::RRectGradientBorderPainter(D::kBorderWidth * sf, radius * sf, gradient).paint(painter, box);
}

void DeviceCardPainter::paintContent(QPainter& painter, const QSizeF& box, const DeviceCardDesign& design, double sf,
                                     const std::optional<devices::Device>& slot) {
  const QColor grey = QColor::fromRgba(DevicesTextDesign::kGrey);
  const QPaintDevice* device = painter.device();
  if (!slot) {
    const ui::TextStyle label{QStringLiteral("Raleway"), design.addLabelSize * sf, 600, 0, grey};
    const ui::TextBlock text(i18n::tr(QStringLiteral("v2.devices.add_device")), label, box.width(), Qt::AlignLeft,
                             device);
    const double plus = design.plusSize * sf;
    const double gap = design.plusGap * sf;
    const double rowWidth = plus + gap + text.naturalWidth();
    const double left = (box.width() - rowWidth) / 2;
    ui::GlyphPainter::paint(painter, ui::Glyph::Plus, QRectF(left, (box.height() - plus) / 2, plus, plus), grey);
    text.paint(painter, QPointF(left + plus + gap, (box.height() - text.height()) / 2));
    return;
  }
  const double textWidth = (design.iconLeft - design.nameLeft) * sf;
  const ui::TextStyle name{QStringLiteral("Raleway"), design.nameSize * sf, 600, design.nameLineHeight, Qt::white};
  const ui::TextStyle subtitle{QStringLiteral("Raleway"), design.subtitleSize * sf, 400, design.subtitleLineHeight,
                               grey};
  {
    paint::PainterSaver saver(painter);
    painter.setClipRect(QRectF(0, 0, (design.iconLeft - 4) * sf, box.height()));
    ui::TextBlock(slot->name, name, textWidth * 2, Qt::AlignLeft, device)
        .paint(painter, QPointF(design.nameLeft * sf, design.nameTop * sf));
    ui::TextBlock(slot->subtitle, subtitle, textWidth * 2, Qt::AlignLeft, device)
        .paint(painter, QPointF(design.subtitleLeft * sf, design.subtitleTop * sf));
  }
  if (!slot->isCurrent) {
    const double s = design.iconSize * sf;
    ui::GlyphPainter::paintTinted(painter, DevicesTextDesign::kLogoutIcon,
                                  QRectF(design.iconLeft * sf, design.iconTop * sf, s, s), Qt::white);
  }
}

DeviceCard::DeviceCard(const DeviceCardDesign& design, QWidget* parent, anim::FrameScheduler& scheduler,
                       time::Clock& clock)
    : QWidget(parent),
      _design(design),
      _clock(clock),
      _scaleController(D::kBounce, scheduler),
      _scaleAnimation({{anim::Tween{1.0, D::kPressedScale}, anim::curves::easeInCubic(), 20},
                       {anim::Tween{D::kPressedScale, 1.0}, anim::curves::elasticOut(), 80}}) {
  _onTick = _scaleController.addListener([this](double) { update(); });
  _applyObjectName();
  new ui::TapHandler(this, ui::TapHandler::area([this](QPointF at) { return box().contains(at); }, true),
                     [this] { _tap(); });
}

void DeviceCard::setSlot(std::optional<devices::Device> slot) {
  _slot = std::move(slot);
  setCursor(takesTaps() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  _applyObjectName();
  update();
}

void DeviceCard::_applyObjectName() {
  setObjectName(_slot ? QStringLiteral("device_card_") + _slot->id : QStringLiteral("device_card_empty"));
}

void DeviceCard::placeBox(QPointF topLeft, double sf) {
  if (sf != _sf) {
    _panel.clear();
  }
  _sf = sf;
  _margin = shadowReach(cardShadows(_design, sf));
  const QRectF box(topLeft, QSizeF(_design.width * sf, _design.height * sf));
  setGeometry(box.adjusted(-_margin, -_margin, _margin, _margin).toAlignedRect());
}

QRectF DeviceCard::box() const { return QRectF(_margin, _margin, _design.width * _sf, _design.height * _sf); }

double DeviceCard::pressScale() const {
  return _scaleController.isAnimating() ? _scaleAnimation.at(_scaleController.value()) : 1.0;
}

void DeviceCard::_tap() {
  if (!takesTaps() || (_accept && !_accept())) {
    return;
  }
  _scaleController.forward(0.0);
  // The timer dies with the card: a card gone within the delay does nothing.
  _pending = _clock.singleShot(D::kActionDelay, [this] {
    if (_action) {
      _action();
    }
  });
}

void DeviceCard::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  paint::ScopedHighQuality hq(p);
  const QRectF b = box();
  const double s = pressScale();
  const qreal dpr = devicePixelRatioF();
  const double radius = _design.radius * _sf;
  if (s == 1.0) {
    // At rest only the frost changes with the background's steps: it is cut with the box's
    // kept shape, and the panel's shadows, fill, border and texts over it are one kept picture.
    if (_shape.isNull() || _shape.devicePixelRatio() != dpr || _shapeBox != b) {
      _shape = FrostedBackdrop::shapeOf(b, radius, dpr);
      _shape.setDevicePixelRatio(dpr);
      _shapeBox = b;
    }
    FrostedBackdrop::paint(p, this, b, radius, _design.backdropSigma * _sf, &_frost, &_shape);
    const FaceKey key{_sf,
                      _slot.has_value(),
                      _slot ? _slot->name : QString(),
                      _slot ? _slot->subtitle : QString(),
                      takesTaps(),
                      i18n::Translator::instance().locale()};
    _face.draw(p, event->region(), size(), key, [this](QPainter& face) { _paintShell(face); });
    return;
  }
  p.translate(b.center());
  p.scale(s, s);
  p.translate(-b.center());
  const QImage& panel = _pressedPanel(dpr);
  // The frost lies under the tint: the shadows first, then the blurred backdrop, then the panel
  // image's fill over it (the shadows of the panel image lie outside the box, under nothing).
  {
    paint::PainterSaver saver(p);
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    inside.addRoundedRect(b, radius, radius);
    p.setClipPath(outside.subtracted(inside));
    p.drawImage(0, 0, panel);
  }
  FrostedBackdrop::paint(p, this, b, radius, _design.backdropSigma * _sf, &_frost);
  {
    paint::PainterSaver saver(p);
    QPainterPath inside;
    inside.addRoundedRect(b, radius, radius);
    p.setClipPath(inside, Qt::IntersectClip);
    p.drawImage(0, 0, panel);
  }
  p.translate(b.topLeft());
  DeviceCardPainter::paintBorder(p, b.size(), _sf, _design.radius);
  DeviceCardPainter::paintContent(p, b.size(), _design, _sf, _slot);
}

const QImage& DeviceCard::_pressedPanel(qreal dpr) {
  return _panel.picture(_sf, (QSizeF(size()) * dpr).toSize(), dpr, [this](QPainter& c) {
    paint::ScopedHighQuality chq(c);
    c.translate(box().topLeft());
    DeviceCardPainter::paintPanel(c, box().size(), _design, _sf);
  });
}

void DeviceCard::_paintShell(QPainter& p) {
  // What the pressed card draws around and over its frost, at rest: the panel's shadows outside
  // the box and its fill inside (the two never meet, so the frost may come first), then the
  // border and the texts. The panel is drawn straight into this picture rather than kept twice.
  paint::ScopedHighQuality hq(p);
  const QRectF b = box();
  p.translate(b.topLeft());
  DeviceCardPainter::paintPanel(p, b.size(), _design, _sf);
  DeviceCardPainter::paintBorder(p, b.size(), _sf, _design.radius);
  DeviceCardPainter::paintContent(p, b.size(), _design, _sf, _slot);
}

void DeviceCard::hideEvent(QHideEvent* event) {
  // Hidden, the card keeps no picture (its panel and face go with their own watch).
  _shape = QImage();
  _shapeBox = QRectF();
  QWidget::hideEvent(event);
}

}  // namespace zelk::screens
