/*
 * Animates and paints one server row, along with the star pop that plays on it. Animation
 * controllers hold the progress, their listeners ask the owner to repaint, and painting turns the
 * current values into a scale, a border strength and a halo. A row at rest at scale 1 is copied
 * from a kept picture; a moving or enlarged one is drawn directly, through the same drawing
 * routine that fills the picture. Selecting and deselecting use separate controllers, and starting
 * one resets the other.
 */
#include "app/screens/servers/servers_card.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/servers/server_paint_support.h"
#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>

#include <cmath>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

const anim::Curve& easeOut() {
  static const anim::Curve c = anim::cubic(0.0, 0.0, 0.58, 1.0);
  return c;
}
const anim::Curve& easeIn() {
  static const anim::Curve c = anim::cubic(0.42, 0.0, 1.0, 1.0);
  return c;
}
const anim::Curve& easeInOutCubic() {
  static const anim::Curve c = anim::cubic(0.645, 0.045, 0.355, 1.0);
  return c;
}

// The last numbers are weights summing to 100, so over 750 ms the star doubles by 112.5 ms, eases
// to 1.85 by 187.5 ms and springs back to 1. Each step starts where the one before ended, or the
// star would jump.
const anim::TweenSequence& starScaleSequence() {
  static const anim::TweenSequence s({{{1.0, 2.0}, easeOut(), 15},
                                      {{2.0, 1.85}, anim::curves::linear(), 10},
                                      {{1.85, 1.0}, anim::curves::elasticOut(), 75}});
  return s;
}
// Peaks together with the star's scale, as both first steps weigh 15, and ends at 0 so that no
// halo remains.
const anim::TweenSequence& starGlowSequence() {
  static const anim::TweenSequence s(
      {{{0.0, 1.0}, easeOut(), 15}, {{1.0, 0.9}, anim::curves::easeInOut(), 25}, {{0.9, 0.0}, easeIn(), 60}});
  return s;
}
// Overshoots to 1.035, then settles at 1.02. cardScale starts the way back from that same 1.02, so
// the two must change together.
const anim::TweenSequence& selectScaleSequence() {
  static const anim::TweenSequence s(
      {{{1.0, 1.035}, anim::curves::easeOutCubic(), 45}, {{1.035, 1.02}, easeInOutCubic(), 55}});
  return s;
}

}  // namespace

StarPop::StarPop(anim::FrameScheduler& scheduler) : _controller(750ms, scheduler) {}

double StarPop::scale() const { return _controller.value() > 0 ? starScaleSequence().at(_controller.value()) : 1.0; }

double StarPop::glow() const { return _controller.value() > 0 ? starGlowSequence().at(_controller.value()) : 0.0; }

void StarPop::paint(QPainter& painter, const QRectF& starBox, bool filled, double scaleFactor) const {
  paint::PainterSaver saver(painter);
  const QPointF centre = starBox.center();
  const double g = glow();
  // The halo is painted before the painter is scaled, so it follows the glow and not the star's
  // own size. At full glow its alpha is 255 * 0.4 = 102.
  if (g > 0.01) {
    const double d = 1.8 * starBox.width();
    const QRectF halo(centre.x() - d / 2, centre.y() - d / 2, d, d);
    paint::paintOuterShadow(
        painter, halo, d / 2,
        {QColor(255, 255, 255, static_cast<int>(std::round(255 * 0.4 * g))), {}, 12 * scaleFactor * g, 0});
  }
  const double s = scale();
  painter.translate(centre);
  painter.scale(s, s);
  painter.translate(-centre);
  ServerPaintSupport::paintStar(painter, starBox, filled);
}

ServerCard::ServerCard(servers::Server server, bool isSelected, std::function<void()> repaint,
                       anim::FrameScheduler& scheduler)
    : _server(std::move(server)),
      _isSelected(isSelected),
      _selection(500ms, scheduler),
      _deselect(300ms, scheduler),
      _star(scheduler) {
  // A row made selected shows its lit border and 1.02 at once.
  _selection.setValue(isSelected ? 1.0 : 0.0);
  // Subscribed after the initial value is set, so building a card asks for no repaint. The
  // subscriptions are declared after the controllers and are therefore destroyed before them.
  _a = _selection.addListener([repaint](double) { repaint(); });
  _b = _deselect.addListener([repaint](double) { repaint(); });
  _c = _star.controller().addListener([repaint](double) { repaint(); });
}

void ServerCard::update(servers::Server server, bool isSelected) {
  _server = std::move(server);
  // With the selection unchanged no controller moves, so nothing here asks for a repaint; the
  // caller must paint to show the new server.
  if (isSelected == _isSelected) {
    return;
  }
  _isSelected = isSelected;
  if (isSelected) {
    _deselect.setValue(0.0);
    _selection.forward(0.0);
  } else {
    // The border goes dark at once, while the scale shrinks over the 300 ms of `_deselect`.
    _selection.setValue(0.0);
    _deselect.forward(0.0);
  }
}

// Reads the state before the change, so it must run before update() brings the server already
// marked as favourite.
void ServerCard::onStarTap() {
  if (!_server.isFavorite) {
    _star.play();
  }
}

double ServerCard::cardScale() const {
  // The running deselection takes precedence, since `_selection` is already 0 by then and would
  // give 1.0 at once. A curve value of 0.5 gives 1.01.
  if (_deselect.isAnimating()) {
    return 1.02 + (1.0 - 1.02) * easeInOutCubic().transform(_deselect.value());
  }
  return selectScaleSequence().at(_selection.value());
}

// paintCardChrome uses its shared picture only when this is exactly 0 or 1.
double ServerCard::borderSelection() const { return easeInOutCubic().transform(_selection.value()); }

bool ServerCard::isAnimating() const {
  return _selection.isAnimating() || _deselect.isAnimating() || _star.isAnimating();
}

QRectF ServerCard::starBox(const QSizeF& rowSize, double sf) {
  using D = ServerCardDesign;
  const double box = D::kStarBox * D::kStarSize * sf;
  return {rowSize.width() - D::kEndGap * sf - box, (rowSize.height() - box) / 2, box, box};
}

void ServerCard::paint(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const {
  const double s = cardScale();
  // A selected row rests at 1.02 and so is drawn directly too. Under a scaling painter a kept
  // picture would be resampled and blur.
  if (s != 1.0 || isAnimating() || painter.transform().isScaling()) {
    _picture.clear();
    _paintDirect(painter, rect, scale);
    return;
  }
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // On whole device pixels, so that one picture serves every place the row scrolls through
  // and the chrome inside it is the one shared picture of that size.
  const QPointF placed(std::round(rect.left() * dpr) / dpr, std::round(rect.top() * dpr) / dpr);
  // Room for the shadows around the row.
  constexpr double kMargin = 40;
  // The position is left out, so scrolling reuses the picture. The country name is keyed beside
  // the server's hash because a change of language alters the text but not the server.
  const PictureKey key{rect.width(),
                       rect.height(),
                       dpr,
                       scale.scaleFactor(),
                       borderSelection(),
                       qHash(_server),
                       _server.localizedCountry()};
  // Rounded up so that no edge is lost: a row of 300 by 49 at ratio 1.5 needs 570 by 193.5 pixels
  // and gets 570 by 194.
  const QSize pixels(static_cast<int>(std::ceil((rect.width() + 2 * kMargin) * dpr)),
                     static_cast<int>(std::ceil((rect.height() + 2 * kMargin) * dpr)));
  const QImage& picture = _picture.picture(key, pixels, dpr, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    _paintDirect(p, QRectF(QPointF(kMargin, kMargin), rect.size()), scale);
  });
  painter.drawImage(placed - QPointF(kMargin, kMargin), picture);
}

void ServerCard::_paintDirect(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const {
  using D = ServerCardDesign;
  const double sf = scale.scaleFactor();
  paint::PainterSaver saver(painter);
  const double s = cardScale();
  if (s != 1.0) {
    painter.translate(rect.center());
    painter.scale(s, s);
    painter.translate(-rect.center());
  }
  const double radius = D::kRadius * sf;
  // Painted before the origin moves to the row, because paintCardChrome takes the subpixel
  // position from the box it is given.
  ServerPaintSupport::paintCardChrome(painter, rect, radius, D::kFill, ui::ZelkShadows::scaled(scale, D::kShadowSize),
                                      D::kBorderWidth * sf, borderSelection());
  painter.translate(rect.topLeft());
  const QSizeF size = rect.size();

  const double flag = D::kFlagSize * sf;
  ServerPaintSupport::paintFlag(painter, QRectF(D::kFlagLeft * sf, (size.height() - flag) / 2, flag, flag),
                                _server.countryCode);

  const QRectF star = starBox(size, sf);
  const double textLeft = (D::kFlagLeft + D::kFlagSize + D::kNameGap) * sf;
  ui::TextStyle latencyStyle{ui::ZelkFonts::kRaleway, D::kTextSize * sf, 400, 0, QColor::fromRgba(D::kLatencyColour)};
  const QFont latencyFont = latencyStyle.font(painter.device());
  const QString latency = QString::number(_server.latency) + QStringLiteral("ms");
  const QFontMetricsF latencyMetrics(latencyFont);
  const double latencyWidth = latencyMetrics.horizontalAdvance(latency);
  // The row is laid out from the right, and the name gets what is left. For a width of 300 at `sf`
  // 1 the latency ends at 248.125; if it is 30 wide, the name has 218.125 - 55 = 163.125.
  const double latencyRight = star.left() - D::kStarGap * sf;
  painter.setFont(latencyFont);
  painter.setPen(latencyStyle.color);
  painter.drawText(QRectF(latencyRight - latencyWidth, 0, latencyWidth + 1, size.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, latency);

  ui::TextStyle nameStyle{ui::ZelkFonts::kRaleway, D::kTextSize * sf, 600, 0, Qt::white};
  const QFont nameFont = nameStyle.font(painter.device());
  // A row too narrow for its fixed parts gives the name zero width, not a negative one.
  const double nameWidth = std::max(0.0, latencyRight - latencyWidth - textLeft);
  const QString name = QFontMetricsF(nameFont).elidedText(
      _server.localizedCountry() + QStringLiteral(", ") + _server.city, Qt::ElideRight, nameWidth);
  painter.setFont(nameFont);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(textLeft, 0, nameWidth, size.height()), Qt::AlignLeft | Qt::AlignVCenter, name);

  // The picture is smaller than the tap area from starBox and shares its centre.
  const double starSize = D::kStarSize * sf;
  _star.paint(painter, QRectF(star.center().x() - starSize / 2, star.center().y() - starSize / 2, starSize, starSize),
              _server.isFavorite, sf);
}

}  // namespace zelk::screens
