/*
 * Paints a three-tab bar and reports released taps to its owner, without changing the selection
 * itself. The owner answers through setSelectedIndex, which starts the controller; its listener
 * moves _position, a fractional tab index from which the indicator and label colours are computed.
 * Painting has two layers: the backdrop is painted on every paint event, and the face with bar,
 * indicator and labels goes through a picture keyed by all it depends on. The base class holds
 * this logic, while the derived bar supplies area, radius, text size and surfaces.
 */
#include "app/screens/servers/servers_filter_tabs.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/glass/glass_border_overlay.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/servers/server_paint_support.h"
#include "foundation/i18n/translator.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace zelk::screens {

using namespace std::chrono_literals;

namespace {
const anim::Curve& easeInOutCubic() {
  static const anim::Curve c = anim::cubic(0.645, 0.045, 0.355, 1.0);
  return c;
}
}  // namespace

// Position, start and target all begin at the selected index, so the first paint shows the
// indicator at rest on its tab.
FilterTabsBase::FilterTabsBase(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent,
                               anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _selected(selectedIndex),
      _onChanged(std::move(onChanged)),
      _controller(200ms, scheduler),
      _position(selectedIndex),
      _from(selectedIndex),
      _to(selectedIndex) {
  // The controller's value is eased here, not in the controller. With a move from 0 to 2, an eased
  // value of 0.5 puts the position at 1.
  _values = _controller.addListener([this](double v) {
    _position = _from + (_to - _from) * easeInOutCubic().transform(v);
    update();
  });
  // Every press is the bar's; a tab changes the filter when released on itself.
  new ui::TapHandler(this,
                     [this](QPointF at) {
                       // Neighbouring tabs share an edge and QRectF::contains counts edges as
                       // inside. Searching from the last tab gives such a point to the right-hand
                       // one: with tabs 100 wide, x = 100 is tab 1.
                       for (int i = kTabCount - 1; i >= 0; --i) {
                         if (tabRect(i).contains(at)) {
                           return i;
                         }
                       }
                       return ui::TapHandler::kNoTarget;
                     },
                     {{},
                      [this](int tab, QPointF) {
                        // A tap on the tab already selected is reported too; setSelectedIndex
                        // ignores it if the owner passes the same index back.
                        if (_onChanged) {
                          _onChanged(tab);
                        }
                      },
                      {}});
}

QStringList FilterTabsBase::tabs() {
  return {i18n::tr(QStringLiteral("v2.filter.all")), i18n::tr(QStringLiteral("v2.filter.favorites")),
          i18n::tr(QStringLiteral("v2.filter.premium"))};
}

void FilterTabsBase::setScale(const ui::ResponsiveScale& scale) {
  _scale = scale;
  update();
}

// Passing the current target again during a move returns early, so repeated rebuilds do not
// restart the glide.
void FilterTabsBase::setSelectedIndex(int index) {
  if (index == _selected) {
    return;
  }
  _selected = index;
  _animateTo(index);
}

void FilterTabsBase::_animateTo(int target) {
  // The start is taken from the drawn position, not the old index, so a move redirected at 0.4
  // continues from 0.4 without a jump. It must be stored before the controller restarts, because
  // the listener computes from it.
  _from = _position;
  _to = target;
  _controller.forward(0.0);
}

QRectF FilterTabsBase::tabRect(int i) const {
  const QRectF area = tabArea();
  const double w = area.width() / kTabCount;
  return {area.left() + i * w, area.top(), w, area.height()};
}

QRectF FilterTabsBase::indicatorRect() const {
  const QRectF area = tabArea();
  const double w = area.width() / kTabCount;
  // The stretch follows the controller's raw value, not the eased one, and is zero at rest.
  const double c = _controller.isAnimating() ? _controller.value() : 0.0;
  // In an area 300 wide a tab is 100, and at c = 0.5 the indicator is 125 wide.
  const double width = w * (1 + 0.25 * std::sin(std::numbers::pi * c));
  // Half the extra width goes to each side: at position 0.5 and width 125 the left edge is 50 -
  // 12.5 = 37.5. The clamp keeps the stretched indicator inside the area at the outer tabs.
  const double left = std::clamp(_position * w - (width - w) / 2, 0.0, std::max(0.0, area.width() - width));
  return {area.left() + left, area.top(), width, area.height()};
}

QColor FilterTabsBase::labelColour(int i) const {
  // The distance to the indicator blends the label from black, under the white indicator, to grey
  // one tab or more away. At a distance of 0.25 each channel is about 48 of 193.
  const double d = std::clamp(std::abs(_position - i), 0.0, 1.0);
  const QColor grey = QColor::fromRgba(0xFFC1C1C1);
  return QColor::fromRgbF(grey.redF() * d, grey.greenF() * d, grey.blueF() * d, 1.0);
}

void FilterTabsBase::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paintBackdrop(painter);
  const double c = _controller.isAnimating() ? _controller.value() : 0.0;
  // Everything the face depends on must be in this key, or a stale picture could be shown. The
  // stretch value is listed beside the position because the indicator's width depends on it
  // separately, and the joined labels make a language change count.
  const QString key = QStringLiteral("%1:%2:%3:%4:%5")
                          .arg(_position, 0, 'g', 12)
                          .arg(c, 0, 'g', 12)
                          .arg(_scale.scaleFactor(), 0, 'g', 10)
                          .arg(labelSize(), 0, 'g', 10)
                          .arg(tabs().join(QLatin1Char('\n')));
  _face.draw(painter, event->region(), size(), key, [this](QPainter& p) { _paintFace(p); });
}

void FilterTabsBase::_paintFace(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The order is bar, indicator, labels: the white indicator would cover the text if it came
  // later.
  paintBar(painter);
  const double r = indicatorRadius();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(indicatorRect(), r, r);
  const QStringList labels = tabs();
  for (int i = 0; i < kTabCount; ++i) {
    ui::TextStyle style{ui::ZelkFonts::kRaleway, labelSize(), 600, 1.0, labelColour(i)};
    const QRectF tab = tabRect(i);
    const ui::TextBlock block(labels[i], style, tab.width(), Qt::AlignHCenter, painter.device());
    block.paint(painter, QPointF(tab.left(), tab.center().y() - block.height() / 2));
  }
}

ServersFilterTabs::ServersFilterTabs(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent,
                                     anim::FrameScheduler& scheduler)
    : FilterTabsBase(selectedIndex, std::move(onChanged), parent, scheduler) {
  setObjectName(QStringLiteral("servers_filter_tabs"));
}

// The height comes from the design and not from the widget, so in a taller widget the space below
// the pill belongs to no tab.
QRectF ServersFilterTabs::tabArea() const { return QRectF(0, 0, width(), Design::kHeight * _scale.scaleFactor()); }

double ServersFilterTabs::indicatorRadius() const { return Design::kRadius * _scale.scaleFactor(); }

double ServersFilterTabs::labelSize() const { return Design::kLabelSize * _scale.scaleFactor(); }

void ServersFilterTabs::paintBackdrop(QPainter& painter) {
  const double sf = _scale.scaleFactor();
  // The blur uses the same area and radius as the bar painted over it, so both outlines match. The
  // half-transparent fill of the bar lets it show through.
  ServerPaintSupport::paintBackdropBlur(painter, this, tabArea(), Design::kRadius * sf, Design::kBlurSigma * sf, &_mask,
                                        &_glass);
}

void ServersFilterTabs::paintBar(QPainter& painter) {
  const double sf = _scale.scaleFactor();
  const QRectF bar = tabArea();
  const double radius = Design::kRadius * sf;
  ServerPaintSupport::paintCardSurface(painter, bar, radius, Design::kFill,
                                       ui::ZelkShadows::scaled(_scale, Design::kShadowSize));
  // The border receives a size without a position, which fits because tabArea starts at the
  // widget's origin.
  ui::paintGlassBorder(painter, bar.size(), radius, 1.0);
}

}  // namespace zelk::screens
