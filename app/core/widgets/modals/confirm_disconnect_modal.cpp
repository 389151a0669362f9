/*
 * Asks the user to confirm a disconnect in a modal page and gives the answer to a coroutine. One
 * layout, measured from the page size and the device name, places the drawing, the tap areas and
 * the test for presses outside the card. Card and buttons are rendered once into images, and each
 * frame redraws those images with the entrance progress and press scales of the moment. A tap
 * passes a shared one-choice gate, bounces its button and after a delay starts the exit animation,
 * whose end pops the page with the result.
 */
#include "app/core/widgets/modals/confirm_disconnect_modal.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/status/gradient_masked_icon.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/view/navigator.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>

namespace zelk::ui {
namespace {

Q_LOGGING_CATEGORY(lcModal, "zelk.ui.disconnect_modal")

using D = DisconnectModalDesign;

TextStyle titleStyle(double k) { return {ZelkFonts::kRaleway, D::kTitleSize * k, 700, 1.3, Qt::white}; }

TextStyle messageStyle(double k) {
  return {ZelkFonts::kRaleway, D::kMessageSize * k, 400, 1.4, QColor::fromRgba(D::kMessageColour)};
}

// The message and the device name after it, in white and bolder, centred, wrapping at words.
class MessageBlock {
 public:
  // Lays the text out once, so height() and paint() use the same lines. The layout code and the
  // card painter each build their own block, and their wraps agree only if both pass the same
  // name, k and width.
  MessageBlock(const QString& deviceName, double k, double width, const QPaintDevice* device)
      : _style(messageStyle(k)) {
    QString text = D::kMessage;
    // QTextLayout breaks a line at QChar::LineSeparator, not at a newline. The swap is one
    // character for one, so it shifts no positions.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Must be read before the name is appended: it is where the white, bolder format range starts.
    // A 30-character message gives a range from 30 for the length of the name.
    const int nameStart = static_cast<int>(text.size());
    text += deviceName;
    _layout = std::make_unique<QTextLayout>(text, _style.font(device), const_cast<QPaintDevice*>(device));
    QTextCharFormat name;
    name.setForeground(Qt::white);
    name.setFontWeight(600);
    _layout->setFormats({{nameStart, static_cast<int>(deviceName.size()), name}});
    QTextOption option(Qt::AlignHCenter);
    // A device name with no spaces that is wider than the card still breaks, inside the word,
    // instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout->setTextOption(option);
    _layout->beginLayout();
    const double box = _style.size * _style.lineHeight;
    while (true) {
      QTextLine line = _layout->createLine();
      if (!line.isValid()) {
        break;
      }
      // A width below zero, possible when the padding exceeds the card, is treated as zero.
      line.setLineWidth(std::max(0.0, width));
      // Centres the font's own height in the fixed line box. With a box of 28, an ascent of 15 and
      // a descent of 5, the line starts 4 below the top of its box, and the next box begins 28
      // further down.
      line.setPosition(QPointF(0, _height + (box - line.ascent() - line.descent()) / 2));
      _height += box;
    }
    _layout->endLayout();
  }

  [[nodiscard]] double height() const { return _height; }
  [[nodiscard]] int lineCount() const { return _layout->lineCount(); }

  void paint(QPainter& painter, const QPointF& topLeft) const {
    paint::PainterSaver saver(painter);
    painter.setPen(_style.color);
    _layout->draw(&painter, topLeft);
  }

 private:
  TextStyle _style;
  std::unique_ptr<QTextLayout> _layout;
  double _height = 0;
};

// Loads the icon on the first call and keeps the outcome for the life of the process. A failed
// load is kept too, as null, so the warning is logged once and later calls go straight to the
// built-in drawing.
QSvgRenderer* warningIcon() {
  static QSvgRenderer* renderer = [] {
    auto* svg = new QSvgRenderer(assets::AssetBundle::filePath(D::kIconAsset));
    if (!svg->isValid()) {
      qCWarning(lcModal) << "The warning icon" << D::kIconAsset << "could not be read; drawing the built-in one";
      delete svg;
      return static_cast<QSvgRenderer*>(nullptr);
    }
    svg->setAspectRatioMode(Qt::KeepAspectRatio);
    return svg;
  }();
  return renderer;
}

// An outlined octagon with an exclamation mark, for when the icon file is not there.
void paintBuiltInWarning(QPainter& painter, const QRectF& box) {
  // The shape is drawn on a 24-unit grid, so every length below is in grid units times u.
  const double u = box.width() / 24;
  QPolygonF octagon;
  for (int i = 0; i < 8; ++i) {
    // Starting at 22.5 degrees puts the corners either side of the axes, which gives the octagon a
    // flat top and bottom. Its radius of 10.2 plus half the 1.8 stroke stays within the 12 units
    // from centre to edge.
    const double a = (22.5 + 45 * i) * std::numbers::pi / 180;
    octagon << box.center() + QPointF(std::cos(a), std::sin(a)) * 10.2 * u;
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolygon(octagon);
  painter.drawLine(box.center() + QPointF(0, -5 * u), box.center() + QPointF(0, 1.2 * u));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(box.center() + QPointF(0, 4.6 * u), 1.15 * u, 1.15 * u);
}

void paintIcon(QPainter& painter, const QRectF& box) {
  if (QSvgRenderer* svg = warningIcon()) {
    svg->render(&painter, box);
  } else {
    paintBuiltInWarning(painter, box);
  }
}

// The last transform set is the first applied to a point, so the centre moves to the origin, the
// scale acts there and the centre moves back. With centre 100 and scale 0.9, a point at 200 lands
// on 190 while 100 stays put. The change stays on the painter, so callers save its state first.
void scaleAbout(QPainter& painter, const QPointF& centre, double scale) {
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
}

}  // namespace

// Draws one button at rest; callers apply any press scale to the painter beforehand. The rectangle
// and k are already in page pixels, while the shadows and the glass are worked out from the scale
// itself.
void DisconnectModalPainter::paintButton(QPainter& painter, const ResponsiveScale& scale, const QRectF& rect, double k,
                                         bool dark, const QString& label) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = paint::clampCornerRadius(rect.size(), D::kButtonRadius * k);
  const QPainterPath face = paint::roundedRectPath(rect, radius);
  if (dark) {
    paint::paintOuterShadows(painter, rect, radius, D::cancelShadows(scale));
    painter.fillPath(face, Qt::black);
    const LiquidGlassConfig glass = D::cancelGlass(scale);
    // The glass painter takes no position, so the origin is moved to the button's corner, and the
    // clip keeps its layers within the rounded face. No backdrop is passed: the black fill just
    // painted is what the glass lies over.
    paint::paintClipped(painter, face, [&](QPainter& p) {
      paint::PainterSaver inner(p);
      p.translate(rect.topLeft());
      LiquidGlassPainter::paint(p, glass, scale.scaleFactor(), nullptr);
    });
  } else {
    painter.fillPath(face, Qt::white);
  }
  const TextStyle style{ZelkFonts::kRaleway, D::kLabelSize * k, 600, 1.0, dark ? Qt::white : Qt::black};
  const TextBlock text(label, style, rect.width(), Qt::AlignHCenter, painter.device());
  text.paint(painter, QPointF(rect.left(), rect.center().y() - text.height() / 2));
}

// Gives the room the cancel button's shadows need around it: three sigmas of blur, beyond which a
// Gaussian is almost nothing, plus the vertical offset. A sigma of 4 with an offset of 2 reaches
// 14 and returns 15. With no shadows the margin is 1.
double DisconnectModalPainter::buttonMargin(const ResponsiveScale& scale) {
  double reach = 0;
  for (const paint::BoxShadow& s : D::cancelShadows(scale)) {
    reach = std::max(reach, 3 * paint::sigmaFromBlurRadius(s.blurRadius) + std::abs(s.offset.y()));
  }
  return std::ceil(reach) + 1;
}

double DisconnectModalDesign::sizeFactor(const ResponsiveScale& scale) {
  return scale.isDesktop() ? kDesktopFactor : 1.0;
}

std::vector<paint::BoxShadow> DisconnectModalDesign::cancelShadows(const ResponsiveScale& scale) {
  return ZelkShadows::scaled(scale, kShadowUnit);
}

// Sizes here carry the desktop factor but not the scale factor, because LiquidGlassPainter
// multiplies by that itself. Using k here would apply the scale factor twice.
LiquidGlassConfig DisconnectModalDesign::cancelGlass(const ResponsiveScale& scale) {
  const double b = sizeFactor(scale);
  LiquidGlassConfig glass;
  glass.width = kGlassWidth * b;
  glass.height = kButtonHeight * b;
  glass.borderRadius = std::min(kButtonRadius * b, kGlassRadius * b);
  glass.opacity = 0.75;
  glass.blurSigma = 1;  // not scaled
  glass.showArcs = true;
  glass.showInnerShadows = true;
  glass.arcsOnTop = true;
  glass.arcEndTaper = 1.8;
  return glass;
}

// Measures both texts first, since the card's height depends on how they wrap, then centres the
// card and stacks its parts downwards. The device supplies the font metrics, so measuring for a
// different one than is painted on could change the wraps.
DisconnectModalDesign::Layout DisconnectModalDesign::layout(const ResponsiveScale& scale, const QSizeF& page,
                                                            const QString& deviceName, const QPaintDevice* device) {
  Layout l;
  l.k = scale.scaleFactor() * sizeFactor(scale);
  const double k = l.k;
  const double width = kCardWidth * k;
  const double inner = width - 2 * kPaddingX * k;
  const TextBlock title(kTitle, titleStyle(k), inner, Qt::AlignHCenter, device);
  const MessageBlock message(deviceName, k, inner, device);
  // This sum has to list the same heights and gaps as the steps of y below. A gap added in one
  // place only would make the bottom padding differ from the top.
  const double column = kIconSize * k + kIconGap * k + title.height() + kTitleGap * k + message.height() +
                        kButtonsGap * k + 2 * kButtonHeight * k + kButtonSpacing * k;
  const double height = column + 2 * kPaddingY * k;
  // On a page smaller than the card the offsets turn negative, so the card overflows equally on
  // opposite sides. A 700-high card on a 600-high page starts at -50.
  l.card = QRectF((page.width() - width) / 2, (page.height() - height) / 2, width, height);
  const double left = l.card.left() + kPaddingX * k;
  double y = l.card.top() + kPaddingY * k;
  l.icon = QRectF(l.card.center().x() - kIconSize * k / 2, y, kIconSize * k, kIconSize * k);
  y += kIconSize * k + kIconGap * k;
  l.title = QRectF(left, y, inner, title.height());
  y += title.height() + kTitleGap * k;
  l.message = QRectF(left, y, inner, message.height());
  y += message.height() + kButtonsGap * k;
  l.confirm = QRectF(left, y, inner, kButtonHeight * k);
  y += kButtonHeight * k + kButtonSpacing * k;
  l.cancel = QRectF(left, y, inner, kButtonHeight * k);
  return l;
}

// Draws all of the card except its buttons, which are kept apart because each scales by itself
// when pressed.
void DisconnectModalPainter::paintCard(QPainter& painter, const D::Layout& l, const QString& deviceName) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const double k = l.k;
  painter.fillPath(paint::roundedRectPath(l.card, D::kRadius * k), QColor::fromRgba(D::kCardFill));
  {
    paint::PainterSaver border(painter);
    // The border painter is given only a size and draws from the origin, hence the shift inside
    // its own saved state. The icon below is handled the same way.
    painter.translate(l.card.topLeft());
    const AlignedLinearGradient gradient{{0, -1},
                                         {0, 1},
                                         {{0.0, QColor::fromRgba(0x26FFFFFF)},
                                          {0.1, QColor::fromRgba(0x0DFFFFFF)},
                                          {1.0, QColor::fromRgba(0x1AFFFFFF)}}};
    RRectGradientBorderPainter(D::kBorderWidth * k, D::kRadius * k, gradient).paint(painter, l.card.size());
  }
  {
    paint::PainterSaver icon(painter);
    painter.translate(l.icon.topLeft());
    GradientMaskedIconPainter::paint(painter, l.icon.size(), [](QPainter& p, const QRectF& box) { paintIcon(p, box); });
  }
  TextBlock(D::kTitle, titleStyle(k), l.title.width(), Qt::AlignHCenter, painter.device())
      .paint(painter, l.title.topLeft());
  MessageBlock(deviceName, k, l.message.width(), painter.device()).paint(painter, l.message.topLeft());
}

// Draws the whole dialog directly, with no cached images. It must apply the same dimming, opacity
// and scaling as paintLayers for the two to look alike.
void DisconnectModalPainter::paint(QPainter& painter, const ResponsiveScale& scale, const QSizeF& page,
                                   const D::Layout& l, const QString& deviceName, const State& state) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = std::clamp(state.t, 0.0, 1.0);
  QColor dim(Qt::black);
  dim.setAlphaF(D::kBackdropOpacity * t);
  painter.fillRect(QRectF(QPointF(0, 0), page), dim);
  if (t <= 0) {
    return;
  }
  // Set after the dimming, whose alpha already contains t; setting it earlier would fade the
  // dimming twice, to a quarter instead of a half at t = 0.5.
  painter.setOpacity(t);
  scaleAbout(painter, l.card.center(), D::kEnteringScale + (1 - D::kEnteringScale) * t);
  paintCard(painter, l, deviceName);
  for (const auto& [rect, dark, label, pressed] : {std::tuple{l.confirm, false, D::kConfirm, state.confirmScale},
                                                   {l.cancel, true, D::kCancel, state.cancelScale}}) {
    // Saving for each button keeps one button's press scale from carrying over to the next. The
    // press scale multiplies the entrance scale already set.
    paint::PainterSaver button(painter);
    scaleAbout(painter, rect.center(), pressed);
    paintButton(painter, scale, rect, l.k, dark, label);
  }
}

// Renders card and buttons at full size and opacity in device pixels, so animation frames need
// only draw images. The layers hold for this layout, name and pixel ratio alone.
DisconnectModalPainter::Layers DisconnectModalPainter::renderLayers(const ResponsiveScale& scale, const D::Layout& l,
                                                                    const QString& deviceName, qreal dpr) {
  auto layer = [dpr](const QRectF& rect, const std::function<void(QPainter&)>& draw) {
    QImage image(
        QSize(static_cast<int>(std::ceil(rect.width() * dpr)), static_cast<int>(std::ceil(rect.height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so drawing stays in logical units on any screen. The fill
    // is needed because a new QImage holds uninitialised pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The drawing code uses page coordinates; this brings the layer's own corner to the image
    // origin.
    p.translate(-rect.topLeft());
    draw(p);
    return image;
  };
  Layers out;
  const double m = buttonMargin(scale);
  out.cardRect = l.card;
  out.confirmRect = l.confirm;
  // The margin keeps the shadow from being cut at the image edge. It is equal on all sides, so the
  // centre is still the button's centre and the press scale does not shift it.
  out.cancelRect = l.cancel.adjusted(-m, -m, m, m);
  out.card = layer(out.cardRect, [&](QPainter& p) { paintCard(p, l, deviceName); });
  out.confirm = layer(out.confirmRect, [&](QPainter& p) { paintButton(p, scale, l.confirm, l.k, false, D::kConfirm); });
  out.cancel = layer(out.cancelRect, [&](QPainter& p) { paintButton(p, scale, l.cancel, l.k, true, D::kCancel); });
  return out;
}

void DisconnectModalPainter::paintLayers(QPainter& painter, const QSizeF& page, const D::Layout& l,
                                         const Layers& layers, const State& state) {
  paint::PainterSaver saver(painter);
  const double t = std::clamp(state.t, 0.0, 1.0);
  QColor dim(Qt::black);
  dim.setAlphaF(D::kBackdropOpacity * t);
  painter.fillRect(QRectF(QPointF(0, 0), page), dim);
  if (t <= 0) {
    return;
  }
  // The images are drawn at fractional scales during the entrance, exit and bounce, where
  // unsmoothed sampling would look jagged.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(t);
  scaleAbout(painter, l.card.center(), D::kEnteringScale + (1 - D::kEnteringScale) * t);
  painter.drawImage(layers.cardRect, layers.card);
  for (const auto& [rect, image, pressed] : {std::tuple{layers.confirmRect, &layers.confirm, state.confirmScale},
                                             {layers.cancelRect, &layers.cancel, state.cancelScale}}) {
    paint::PainterSaver button(painter);
    scaleAbout(painter, rect.center(), pressed);
    painter.drawImage(rect, *image);
  }
}

// The bounce shrinks the button to kPressedScale and springs back to 1.0. The elastic curve
// overshoots, so the scale can briefly pass 1.0.
ModalButton::ModalButton(QString label, bool dark, std::function<void()> action, QWidget* parent,
                         anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _label(std::move(label)),
      _dark(dark),
      _action(std::move(action)),
      _scheduler(scheduler),
      _scaleController(D::kBounce, scheduler),
      _scaleAnimation({{{1.0, D::kPressedScale}, anim::curves::easeInCubic(), 20},
                       {{D::kPressedScale, 1.0}, anim::curves::elasticOut(), 80}}) {
  setObjectName(dark ? QStringLiteral("disconnect_modal_cancel") : QStringLiteral("disconnect_modal_confirm"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
  _onTick = _scaleController.addListener([this](double) {
    if (_onFrame) {
      _onFrame();
    }
  });
  new TapHandler(this, TapHandler::wholeWidget(this), [this] { _handleTap(); });
}

// Once the bounce has run out this returns exactly 1.0, without relying on where the elastic curve
// ends.
double ModalButton::pressScale() const {
  if (!_scaleController.isAnimating() && _scaleController.value() >= 1.0) {
    return 1.0;
  }
  return _scaleAnimation.at(_scaleController.value());
}

void ModalButton::_handleTap() {
  // Asked before anything else, so a refused tap neither bounces nor schedules the action.
  if (_gate && !_gate()) {
    return;
  }
  _scaleController.forward(0.0);
  // The action of the first tap is on its way; a second tap only bounces.
  if (!_pending.isActive()) {
    _pending = _scheduler.clock().singleShot(D::kActionDelay, [this] {
      if (_action) {
        // The action may close the page and destroy this button along with _action. The local copy
        // keeps the callable alive until the call returns.
        const auto action = _action;
        action();
      }
    });
  }
}

DisconnectModalContent::DisconnectModalContent(QString deviceName, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _deviceName(std::move(deviceName)),
      _controller(D::kEntrance, scheduler),
      _confirm(new ModalButton(
          D::kConfirm, false, [this] { _dismiss(true); }, this, scheduler)),
      _cancel(new ModalButton(
          D::kCancel, true, [this] { _dismiss(false); }, this, scheduler)) {
  setObjectName(QStringLiteral("disconnect_modal"));
  setAttribute(Qt::WA_NoSystemBackground);
  for (ModalButton* button : {_confirm, _cancel}) {
    // The buttons' faces are painted by this widget, so a bounce frame has to repaint it and not
    // just the button.
    button->setOnFrame([this] { update(); });
    // The exchange marks the choice as made while asking, so the first tap on either button wins.
    // If confirm is tapped and then cancel before the delay is over, confirm finds false and
    // passes, and cancel finds true and is refused.
    button->setTapGate([this] { return !std::exchange(_chosen, true) && !_closing; });
  }
  _onTick = _controller.addListener([this](double) { update(); });
  _onStatus = _controller.addStatusListener([this](anim::AnimationStatus status) {
    // The page is popped only when the animation is back at its start and a dismissal was asked
    // for, so the exit is seen in full before the page goes.
    if (status == anim::AnimationStatus::Dismissed && _closing) {
      view::Navigator::popPageOf(this, QVariant(_result));
    }
  });
  _relayout();
  _controller.forward();
}

double DisconnectModalContent::progress() const { return anim::curves::easeOutCubic().transform(_controller.value()); }

// The first call fixes the result; later ones return without changing it.
void DisconnectModalContent::_dismiss(bool result) {
  if (_closing) {
    return;
  }
  _closing = true;
  _result = result;
  // With the entrance not yet begun there is nothing to play backwards, so the page is popped at
  // once instead of waiting for a status change.
  if (_controller.value() <= 0) {
    view::Navigator::popPageOf(this, QVariant(_result));
    return;
  }
  // The controller was built with the entrance duration, so the exit's has to be set before it
  // runs in reverse.
  _controller.setDuration(D::kExit);
  _controller.reverse();
}

void DisconnectModalContent::_relayout() {
  _layout = D::layout(ResponsiveScale::of(this), QSizeF(size()), _deviceName, this);
  // The images belong to the old layout. Emptying them makes the next paint render new ones.
  _layers = {};
  // Widgets need whole pixels, and rounding outwards makes the tap area cover the whole painted
  // button: edges at 10.3 and 50.6 become 10 and 51.
  _confirm->setGeometry(_layout.confirm.toAlignedRect());
  _cancel->setGeometry(_layout.cancel.toAlignedRect());
}

void DisconnectModalContent::resizeEvent(QResizeEvent*) { _relayout(); }

// Accepts every press so none travels on to the parent. A left press outside the card answers
// false, unless a button tap has already claimed the choice. The test uses the card's final
// rectangle, even while it is still growing in.
void DisconnectModalContent::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || _layout.card.contains(event->position())) {
    return;  // the card takes its own taps
  }
  if (!std::exchange(_chosen, true)) {
    _dismiss(false);
  }
}

void DisconnectModalContent::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // Renders again after a relayout, or when the pixel ratio changes, as when the window moves to
  // another screen.
  if (_layers.card.isNull() || _layersRatio != dpr) {
    _layers = DisconnectModalPainter::renderLayers(ResponsiveScale::of(this), _layout, _deviceName, dpr);
    _layersRatio = dpr;
  }
  QPainter painter(this);
  DisconnectModalPainter::paintLayers(painter, QSizeF(size()), _layout, _layers,
                                      {progress(), _confirm->pressScale(), _cancel->pressScale()});
}

// Completes with true or false for a choice, and with nullopt when the dialog could not be shown
// or closed without a bool, so callers can tell no answer from a refusal. The context is used only
// before the wait and need not outlive it.
QCoro::Task<std::optional<bool>> showDisconnectConfirmation(QWidget* context, QString deviceName,
                                                            anim::FrameScheduler& scheduler) {
  view::Navigator* root = context ? view::Navigator::of(context) : nullptr;
  // Climbs to the outermost navigator, so the dialog covers the whole of it and not just a nested
  // page.
  while (root) {
    view::Navigator* outer = view::Navigator::of(root);
    if (!outer) {
      break;
    }
    root = outer;
  }
  if (!root) {
    co_return std::nullopt;
  }
  view::ModalOptions options;
  options.barrier = Qt::transparent;  // the page dims what lies beneath itself
  // The content handles presses outside the card itself, so that they play the exit animation and
  // answer false.
  options.dismissOnBarrier = false;
  options.dismissOnEscape = true;
  options.transition = view::Transition::none();
  const view::PageAnswer answer =
      co_await root->showModal(new DisconnectModalContent(std::move(deviceName), nullptr, scheduler), options);
  if (!answer || answer->typeId() != QMetaType::Bool) {
    co_return std::nullopt;
  }
  co_return answer->toBool();
}

}  // namespace zelk::ui
