/*
 * Draws and lays out a settings row whose frosted box sits inside wider margins that hold its
 * shadows. A scale change reruns _applyScale, which sets the factor and box width first, then
 * resizes the widget and places the trailing control from those values. Painting fetches the
 * blurred backdrop, then lays down the surface, the texts and the border. The blurred image is
 * kept between paints and dropped when the scale or source changes or the tile is hidden.
 */
#include "app/core/widgets/settings/settings_tile.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/utils/scale_watcher.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/glass/glass_border_overlay.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelk::ui {
namespace {

using D = SettingsTileDesign;

// Room around the box for the shadows: three sigmas, shifted by each shadow's offset.
QMargins shadowMargins() {
  double top = 0, bottom = 0, side = 0;
  for (const paint::BoxShadow& s : D::shadows()) {
    const double reach = 3 * paint::sigmaFromBlurRadius(s.blurRadius);
    side = std::max(side, reach + std::abs(s.offset.x()));
    // A downward offset takes room from the top and gives it to the bottom: the shadow offset by
    // 11.0036 asks for 22.0072 more below the box than above it, before rounding.
    top = std::max(top, reach - s.offset.y());
    bottom = std::max(bottom, reach + s.offset.y());
  }
  auto px = [](double v) { return static_cast<int>(std::ceil(std::max(0.0, v))); };
  return QMargins(px(side), px(top), px(side), px(bottom));
}

}  // namespace

std::vector<paint::BoxShadow> SettingsTileDesign::shadows() {
  // None of these lengths takes the scale factor, which is why the constructor can set the margins
  // once and _applyScale leaves them alone.
  return {{QColor::fromRgba(0x0D000000), {0, 1.10036}, 0, 0},
          {QColor::fromRgba(0x0D000000), {0, 4.40145}, 4.40145, 0},
          {QColor::fromRgba(0x1A000000), {0, 11.0036}, 11.0036, 0}};
}

TextStyle SettingsTileDesign::titleStyle(double sf) {
  return {ZelkFonts::kRaleway, 15 * sf, 600, 1.2666666666666666, Qt::white};
}

TextStyle SettingsTileDesign::subtitleStyle(double sf) {
  return {ZelkFonts::kRaleway, 12.9455 * sf, 600, 1.3131976362442548, QColor::fromRgba(0xFF6B6B6B)};
}

void SettingsTilePainter::paintSurface(QPainter& painter, const QSizeF& box, double sf, const QImage* backdrop) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect(QPointF(0, 0), box);
  const double radius = D::kRadius * sf;
  paint::paintOuterShadows(painter, rect, radius, D::shadows());
  const QPainterPath shape = paint::roundedRectPath(rect, radius);
  paint::paintClipped(painter, shape, [&](QPainter& p) {
    if (backdrop && !backdrop->isNull()) {
      p.drawImage(QPointF(0, 0), *backdrop);
    }
    // Black at alpha 128 of 255 lets about half of the backdrop through: white 255 comes out near
    // 127.
    p.fillRect(rect, QColor::fromRgba(D::kFill));
  });
}

void SettingsTilePainter::paintBorder(QPainter& painter, const QSizeF& box, double sf) {
  paintGlassBorder(painter, box, D::kRadius * sf, D::kBorderWidth);
}

void SettingsTilePainter::paintTexts(QPainter& painter, const QRectF& area, const QString& title,
                                     const QString& subtitle, double sf) {
  const TextBlock first(title, D::titleStyle(sf), area.width(), Qt::AlignLeft, painter.device());
  const TextBlock second(subtitle, D::subtitleStyle(sf), area.width(), Qt::AlignLeft, painter.device());
  const double top = area.top() + (area.height() - first.height() - second.height()) / 2;
  first.paint(painter, QPointF(area.left(), top));
  second.paint(painter, QPointF(area.left(), top + first.height()));
}

SettingsTile::SettingsTile(QString title, QString subtitle, QWidget* trailing, std::function<void()> onTap,
                           QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _subtitle(std::move(subtitle)),
      _trailing(trailing),
      _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("settings_tile"));
  setAttribute(Qt::WA_NoSystemBackground);
  // Set before _applyScale, because sizeHint and placeBoxAt both read these margins.
  setContentsMargins(shadowMargins());
  if (_trailing) {
    _trailing->setParent(this);
    // setParent hides a widget, so the control must be shown again.
    _trailing->show();
  }
  new ScaleWatcher(this, [this] { _applyScale(); });
  _applyScale();
  // Without an action its presses are the list's.
  new TapHandler(this, TapHandler::area([this](QPointF at) { return _onTap && contentsRect().contains(at.toPoint()); }),
                 [this] {
                   // The copy keeps the function alive while it runs, even if it calls setOnTap or
                   // deletes the tile.
                   if (const auto onTap = _onTap) {
                     onTap();
                   }
                 });
}

void SettingsTile::setTitle(const QString& title) {
  _title = title;
  update();
}

void SettingsTile::setSubtitle(const QString& subtitle) {
  _subtitle = subtitle;
  update();
}

void SettingsTile::setBackdropSource(const paint::BackdropSource* source) {
  // The source is not owned and must stay alive while the tile can paint from it. The kept image
  // goes too, or a partial repaint would still show the former source.
  _backdrop = source;
  _blurred = QImage();
  update();
}

QSize SettingsTile::_boxSize() const {
  // Rounded up so the whole-pixel box covers the fractional one that is painted: at a factor of
  // 350/393 the height 73.92 becomes 74.
  return QSize(static_cast<int>(std::ceil(_boxWidth)), static_cast<int>(std::ceil(D::kHeight * _sf)));
}

QSize SettingsTile::sizeHint() const { return _boxSize().grownBy(contentsMargins()); }

void SettingsTile::placeBoxAt(const QPoint& topLeft) {
  setGeometry(QRect(topLeft - QPoint(contentsMargins().left(), contentsMargins().top()), sizeHint()));
}

QRectF SettingsTile::textArea() const {
  const QRectF b(QPointF(contentsRect().topLeft()), QSizeF(_boxWidth, D::kHeight * _sf));
  double right = b.right() - D::kPaddingRight * _sf;
  if (_trailing) {
    // The control already stands inside the right padding, so only its own margins come off here.
    // If it is deleted, the QPointer turns null and the padding applies again.
    right = _trailing->geometry().marginsRemoved(_trailing->contentsMargins()).left();
  }
  const double left = b.left() + D::kPaddingLeft * _sf;
  return QRectF(left, b.top(), std::max(0.0, right - left), b.height());
}

void SettingsTile::_applyScale() {
  const ResponsiveScale scale = ResponsiveScale::of(this);
  _sf = scale.scaleFactor() > 0 ? scale.scaleFactor() : 1;
  _boxWidth = scale.contentAreaWidth();
  const QPoint boxAt = geometry().topLeft() + QPoint(contentsMargins().left(), contentsMargins().top());
  if (parentWidget()) {
    placeBoxAt(boxAt);
  } else {
    resize(sizeHint());
  }
  _blurred = QImage();
  _placeTrailing();
  update();
}

void SettingsTile::_placeTrailing() {
  if (!_trailing) {
    return;
  }
  // The control keeps its own size: its box is its size hint without its own margins.
  const QMargins m = _trailing->contentsMargins();
  const QSize own = _trailing->sizeHint().shrunkBy(m);
  const QRectF b(QPointF(contentsRect().topLeft()), QSizeF(_boxWidth, D::kHeight * _sf));
  // At a factor of 1, a 48 by 22 control in a box 319 wide starts 319 - 29 - 48 = 242 from the
  // box's left and 41.5 - 11 + 2.5 = 33 below its top.
  const double left = b.right() - D::kPaddingRight * _sf - own.width();
  const double top = b.center().y() - own.height() / 2.0 + D::kTrailingDrop;
  _trailing->setGeometry(
      QRect(QPoint(static_cast<int>(std::lround(left)) - m.left(), static_cast<int>(std::lround(top)) - m.top()),
            own.grownBy(m)));
}

bool SettingsTile::event(QEvent* event) {
  // The trailing control asks for a new place when its size changes (a new scale).
  if (event->type() == QEvent::LayoutRequest) {
    _placeTrailing();
  } else if (event->type() == QEvent::Hide) {
    // Hidden, the tile keeps no copy of the blurred backdrop.
    _blurred = QImage();
  }
  return QWidget::event(event);
}

QImage SettingsTile::_blurredBackdrop(bool reuse) {
  if (!_backdrop) {
    return {};
  }
  // After a hide, a scale change or a new source the kept image is null, so even a partial repaint
  // fetches a new one.
  if (reuse && !_blurred.isNull()) {
    return _blurred;
  }
  // The source's shared blurred copy: tiles and glass asking for the same pixels blur them once.
  const QRectF box(QPointF(contentsRect().topLeft()), QSizeF(_boxWidth, D::kHeight * _sf));
  const QRectF beneath = paint::rectInSource(*_backdrop, *this);
  const paint::DrawingFor drawing(this);
  _blurred = _backdrop->blurredBackdrop(QRectF(beneath.topLeft() + box.topLeft(), box.size()), D::kBackdropSigma,
                                        devicePixelRatioF());
  return _blurred;
}

void SettingsTile::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QSizeF box(_boxWidth, D::kHeight * _sf);
  // A repaint of a part (the trailing control animating) keeps the blurred backdrop it had.
  const QImage backdrop = _blurredBackdrop(event->rect() != rect());
  // paintSurface expects the box at the origin while textArea is in widget coordinates, so the
  // shift is undone before the texts and repeated for the border.
  painter.save();
  painter.translate(contentsRect().topLeft());
  SettingsTilePainter::paintSurface(painter, box, _sf, backdrop.isNull() ? nullptr : &backdrop);
  painter.restore();
  SettingsTilePainter::paintTexts(painter, textArea(), _title, _subtitle, _sf);
  painter.translate(contentsRect().topLeft());
  SettingsTilePainter::paintBorder(painter, box, _sf);
}

}  // namespace zelk::ui
