/*
 * Works out a table of sizes from the scale, paints a glass pill with shadows and a label from it,
 * and wraps both in a widget that bounces when tapped. A change of scale refills sizes, margins
 * and geometry through _applyScale. A tap restarts the scale controller, whose listener asks for
 * repaints, and then runs the callback. paintEvent reads the press scale: at exactly 1 it draws
 * through a kept picture, otherwise live.
 */
#include "app/core/widgets/status/status_action_button.h"

#include "app/core/theme/zelk_shadows.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/utils/scale_watcher.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelk::ui {
namespace {

using D = StatusActionButtonDesign;

// Three sigmas count as the reach of a blur, and a vertical offset shifts it from one edge to the
// other. A reach of 10 with an offset of 4 needs 6 above and 14 below: margins of 7 and 15 after
// rounding up and adding a pixel.
QMargins shadowMargins(double unit) {
  double top = 0, bottom = 0, side = 0;
  for (const paint::BoxShadow& s : StatusActionButtonPainter::shadows(unit)) {
    const double reach = 3 * paint::sigmaFromBlurRadius(s.blurRadius);
    side = std::max(side, reach);
    top = std::max(top, reach - s.offset.y());
    bottom = std::max(bottom, reach + s.offset.y());
  }
  auto px = [](double v) { return static_cast<int>(std::ceil(std::max(0.0, v))) + 1; };
  return QMargins(px(side), px(top), px(side), px(bottom));
}

}  // namespace

// The glass fields stay in design units because the glass painter is handed the scale factor too;
// scaling them here would apply it twice. The line height is a ratio: a font size of 15 gives 17 /
// 15, which keeps the line box at 17 units.
D::Sizes StatusActionButtonDesign::sizes(const ResponsiveScale& scale, bool adaptiveSize,
                                         std::optional<double> fontSize) {
  const double fs = fontSize.value_or(kFontSize);
  const double sf = scale.scaleFactor();
  if (!adaptiveSize) {
    return {kWidth * sf, kHeight * sf, fs * sf, kShadowUnit * sf, kRadius * sf,
            kWidth,      kHeight,      kRadius, kLineBox / fs};
  }
  const double t = kTabletFactor;
  Sizes s{scale.adaptive(kWidth, kWidth * t),
          scale.adaptive(kHeight, kHeight * t),
          scale.adaptive(fs, fs * t),
          scale.adaptive(kShadowUnit, kShadowUnit * t),
          kRadius * sf,
          kWidth,
          kHeight,
          kRadius,
          kLineBox / fs};
  // The glass is later multiplied by height / 852, so it needs values of its own to cover the
  // enlarged button: at 1194 high, 309.5457 * 1194 / 852 = 433.8, the same as 241 * 1.8.
  if (scale.isTablet()) {
    s.faceRadius = kTabletRadius * sf;
    s.glassWidth = kTabletGlassWidth;
    s.glassHeight = kTabletGlassHeight;
    s.glassRadius = kTabletRadius;
  }
  return s;
}

LiquidGlassConfig StatusActionButtonDesign::glass(const Sizes& sizes) {
  LiquidGlassConfig c;
  c.width = sizes.glassWidth;
  c.height = sizes.glassHeight;
  c.borderRadius = sizes.glassRadius;
  c.opacity = kGlassOpacity;
  c.blurSigma = kGlassBlurSigma;
  c.showArcs = true;
  c.showInnerShadows = true;
  c.arcsOnTop = true;
  c.arcEndTaper = kGlassArcEndTaper;
  return c;
}

std::vector<paint::BoxShadow> StatusActionButtonPainter::shadows(double u) { return ZelkShadows::of(u); }

void StatusActionButtonPainter::paint(QPainter& painter, const D::Sizes& sizes, double sf, const Content& content,
                                      double scale) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect(0, 0, sizes.width, sizes.height);
  painter.translate(rect.center());
  painter.scale(scale, scale);
  painter.translate(-rect.center());

  // The shadows fall outside the face, so they are painted before the clip that holds the glass
  // and the label inside the rounded edge.
  paint::paintOuterShadows(painter, rect, sizes.faceRadius, shadows(sizes.shadowUnit));
  const QPainterPath face = paint::roundedRectPath(rect, sizes.faceRadius);
  painter.fillPath(face, content.isDark ? Qt::black : Qt::white);
  paint::paintClipped(painter, face, [&](QPainter& p) {
    LiquidGlassPainter::paint(p, D::glass(sizes), sf, nullptr);
    const TextStyle style{ZelkFonts::kRaleway, sizes.fontSize, content.fontWeight, sizes.lineHeight,
                          content.isDark ? Qt::white : Qt::black};
    const TextBlock label(content.label, style, rect.width(), Qt::AlignHCenter, p.device());
    label.paint(p, QPointF(0, (rect.height() - label.height()) / 2));
  });
}

// The weights 20 and 80 split the 900 ms into 180 ms of shrinking to 0.88 and 720 ms of springing
// back. The sequence begins and ends at 1, the value paintEvent takes as rest.
StatusActionButton::StatusActionButton(QString label, std::function<void()> onPressed, bool isDark, bool adaptiveSize,
                                       std::optional<double> fontSize, std::optional<int> fontWeight, QWidget* parent,
                                       anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _label(std::move(label)),
      _onPressed(std::move(onPressed)),
      _isDark(isDark),
      _adaptiveSize(adaptiveSize),
      _fontSize(fontSize),
      _fontWeight(fontWeight.value_or(D::kFontWeight)),
      _scaleController(D::kBounce, scheduler),
      _scaleAnimation({{{1.0, 0.88}, anim::curves::easeInCubic(), 20}, {{0.88, 1.0}, anim::curves::elasticOut(), 80}}) {
  setObjectName(QStringLiteral("status_action_button"));
  setAttribute(Qt::WA_NoSystemBackground);
  _repaint = _scaleController.addListener([this](double) { update(); });
  new ScaleWatcher(this, [this] { _applyScale(); });
  _applyScale();
  // The area is computed from the current _sizes whenever it is asked for, so a new scale needs no
  // new handler.
  new TapHandler(this, TapHandler::area([this](QPointF at) {
                   return QRectF(contentsRect().topLeft(), QSizeF(_sizes.width, _sizes.height)).contains(at);
                 }),
                 [this] { _onTap(); });
}

void StatusActionButton::setLabel(const QString& label) {
  _label = label;
  update();
}

double StatusActionButton::pressScale() const { return _scaleAnimation.at(_scaleController.value()); }

QSize StatusActionButton::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(_sizes.width)), static_cast<int>(std::ceil(_sizes.height)))
      .grownBy(contentsMargins());
}

void StatusActionButton::placeBoxAt(const QPoint& topLeft) {
  setGeometry(QRect(topLeft - QPoint(contentsMargins().left(), contentsMargins().top()), sizeHint()));
}

// Keeps the button's corner in place while the margins around it change, so boxAt is read before
// setContentsMargins and sizeHint() only after it. If the left margin grows from 30 to 50, a
// button at x 76 has its widget moved from 46 to 26. Without a positive scale factor, the 393 by
// 852 design size and a factor of 1 stand in.
void StatusActionButton::_applyScale() {
  const ResponsiveScale scale = ResponsiveScale::of(this);
  _sf = scale.scaleFactor() > 0 ? scale.scaleFactor() : 1;
  const QPoint boxAt = geometry().topLeft() + QPoint(contentsMargins().left(), contentsMargins().top());
  _sizes = D::sizes(scale.scaleFactor() > 0 ? scale : ResponsiveScale(393, 852), _adaptiveSize, _fontSize);
  setContentsMargins(shadowMargins(_sizes.shadowUnit));
  updateGeometry();
  if (parentWidget()) {
    placeBoxAt(boxAt);
  } else {
    resize(sizeHint());
  }
  update();
}

void StatusActionButton::showEvent(QShowEvent* event) {
  _scaleController.setTickerMode(anim::tickerModeFor(this));
  QWidget::showEvent(event);
}

void StatusActionButton::_onTap() {
  // A press still playing restarts; the callback neither waits for it nor is awaited.
  _scaleController.forward(0.0);
  if (_onPressed) {
    // The copy keeps the running function alive if it calls setOnPressed, and no member is touched
    // after the call, since the callback may close the page that holds this button.
    const auto onPressed = _onPressed;
    onPressed();
  }
}

void StatusActionButton::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const double scale = pressScale();
  const QPoint box = contentsRect().topLeft();
  const StatusActionButtonPainter::Content content{_label, _isDark, _fontWeight};
  if (scale != 1.0) {
    // The bounce changes the drawing every frame: nothing to keep.
    painter.translate(box);
    StatusActionButtonPainter::paint(painter, _sizes, _sf, content, scale);
    return;
  }
  // At rest the drawing (three blurred shadows and the glass) only changes with its own
  // inputs: frames where only the background beneath moved copy it.
  QString key = QStringLiteral("%1|%2|%3|").arg(static_cast<int>(_isDark)).arg(_fontWeight).arg(_sf, 0, 'g', 17);
  // With 17 significant digits two different doubles never share a text, so even the slightest
  // change of size gives a new key.
  for (const double v : {_sizes.width, _sizes.height, _sizes.fontSize, _sizes.shadowUnit, _sizes.faceRadius,
                         _sizes.glassWidth, _sizes.glassHeight, _sizes.glassRadius, _sizes.lineHeight}) {
    key += QString::number(v, 'g', 17) + QLatin1Char('|');
  }
  // Appended last and outside arg(), so a label containing %1 or | cannot disturb the other
  // fields.
  key += _label;
  _picture.draw(painter, event->region(), size(), key, [&](QPainter& p) {
    p.translate(box);
    StatusActionButtonPainter::paint(p, _sizes, _sf, content, 1.0);
  });
}

}  // namespace zelk::ui
