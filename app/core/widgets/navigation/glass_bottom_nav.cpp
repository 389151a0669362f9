/*
 * Floats a pill over its parent, with an icon and a tap box per slot and a ring that moves to the
 * selected one. A tap goes out through the callback and changes no index here; setCurrentIndex()
 * starts the ring's move and switches the icons. Scale changes, parent resizes and changed items
 * lead to _relayout(), which sets the widget's geometry, places the icons and drops the cached
 * pill image for the next paint to rebuild. Layout, hit tests and painting share _sf and
 * barRect(), so the three agree on where the pill lies.
 */
#include "app/core/widgets/navigation/glass_bottom_nav.h"

#include "app/core/utils/responsive_scale.h"
#include "app/core/utils/scale_watcher.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/navigation/nav_icon_table.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/core/widgets/painters/jelly_border_painter.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelk::ui {
namespace {

Q_LOGGING_CATEGORY(lcBottomNav, "zelk.ui.bottom_nav")

using D = GlassBottomNavDesign;

// Out-of-range indexes land on the nearest end: -1 gives 36 and 7 gives 284.
double centerOf(int index) { return D::kCenters[static_cast<std::size_t>(std::clamp(index, 0, D::kSlots - 1))]; }

}  // namespace

// The box centres agree with kCenters, as in 136 + 48.4 / 2 = 160.2, so the ring lines up with the
// icon horizontally. Change the tables together.
QRectF GlassBottomNavDesign::iconBox(int index, double sf) {
  const auto i = static_cast<std::size_t>(std::clamp(index, 0, kSlots - 1));
  return QRectF(kBoxLeft[i] * sf, kBoxTop[i] * sf, kBoxSize[i] * sf, kBoxSize[i] * sf);
}

QRectF GlassBottomNavDesign::barRect(const QSizeF& stack, double sf) {
  const double w = kWidth * sf;
  const double h = kHeight * sf;
  // A 393 by 852 stack at scale 1 puts the bar at x 36.5, y 744.
  return QRectF((stack.width() - w) / 2, stack.height() - kBottom * sf - h, w, h);
}

void GlassBottomNavPainter::paintSurface(QPainter& painter, double sf) {
  paintJellySurface(painter, QRectF(0, 0, D::kWidth * sf, D::kHeight * sf), D::kRadius * sf, sf,
                    JellyDesign::standardShadows(sf));
}

void GlassBottomNavPainter::paintRing(QPainter& painter, double sf, double ringCenter) {
  paint::PainterSaver saver(painter);
  const double side = D::kRingSize * sf;
  // Expects the painter's origin at the pill's top-left. The centre is still in design units: 36
  // at scale 1 puts the ring's left edge at 11.8 and its top at 8.3.
  painter.translate(ringCenter * sf - side / 2, (D::kHeight * sf - side) / 2);
  CircleGradientBorderPainter(D::kRingStroke * sf, QColor::fromRgba(D::kRingFrom), QColor::fromRgba(D::kRingTo))
      .paint(painter, QSizeF(side, side));
}

GlassBottomNav::GlassBottomNav(std::vector<GlassNavItem> items, int currentIndex, std::function<void(int)> onTap,
                               QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _items(std::move(items)),
      _currentIndex(currentIndex),
      _previousIndex(currentIndex),
      _onTap(std::move(onTap)),
      _scheduler(scheduler),
      _indicatorController(D::kRingMove, scheduler),
      _ringFrom(centerOf(currentIndex)),
      _ringTo(_ringFrom) {
  setObjectName(QStringLiteral("glass_bottom_nav"));
  setAttribute(Qt::WA_NoSystemBackground);
  // A bad index is logged but kept: no icon is selected, while the ring rests at the nearest end
  // slot.
  if (currentIndex < 0 || currentIndex >= D::kSlots) {
    qCWarning(lcBottomNav) << "Index" << currentIndex << "is not one of the bar's slots";
  }
  _repaint = _indicatorController.addListener([this](double) { update(); });
  // Icons must exist before _relayout() places them. They are created at scale 1 here and get
  // their real size there.
  _rebuildIcons();
  new ScaleWatcher(this, [this] {
    _watchParent();
    _relayout();
  });
  _watchParent();
  _relayout();
  // The pill takes every press on it, so nothing beneath reacts; only the boxes tap.
  new TapHandler(this,
                 [this](QPointF at) {
                   // The rounded outline is tested, not the rectangle, so presses on the cut
                   // corners or in the widget's margin pass through.
                   if (!paint::roundedRectPath(barRect(), D::kRadius * _sf).contains(at)) {
                     return TapHandler::kPassThrough;
                   }
                   const int box = _boxAt(at);
                   return box >= 0 ? box : TapHandler::kNoTarget;
                 },
                 {{},
                  [this](int box, QPointF) {
                    // The owner may rebuild or drop the bar in its callback.
                    if (const auto onTap = _onTap) {
                      // Calls the local copy, which stays valid if the callback replaces _onTap or
                      // deletes the bar.
                      onTap(box);
                    }
                  },
                  {}});
}

std::vector<GlassNavItem> GlassBottomNav::shellItems() {
  return {{NavIconTable::kServers, QStringLiteral("v2.nav.servers"), 22},
          {NavIconTable::kDevices, QStringLiteral("v2.nav.devices"), 22},
          {NavIconTable::kHome, QStringLiteral("v2.nav.home"), 24},
          {NavIconTable::kMultihop, QStringLiteral("v2.nav.profile"), 24},
          {NavIconTable::kSettings, QStringLiteral("v2.nav.settings"), 24}};
}

void GlassBottomNav::setItems(std::vector<GlassNavItem> items) {
  if (items == _items) {
    return;
  }
  // Compared before the move overwrites _items. An equal count keeps the icon widgets, so pointers
  // from icon() stay valid; a different count deletes them.
  const bool sameCount = items.size() == _items.size();
  _items = std::move(items);
  if (!sameCount) {
    _rebuildIcons();
  } else {
    for (std::size_t i = 0; i < _icons.size(); ++i) {
      _icons[i]->setIconAsset(_items[i].iconAsset);
    }
  }
  _relayout();
}

void GlassBottomNav::setCurrentIndex(int index) {
  if (index == _currentIndex) {
    return;
  }
  if (index < 0 || index >= D::kSlots) {
    qCWarning(lcBottomNav) << "Index" << index << "is not one of the bar's slots";
  }
  // A change during a running move starts from the previous target, not from where the ring is.
  _ringFrom = centerOf(_previousIndex);
  _ringTo = centerOf(index);
  // Updated after _ringFrom has been read from it. Going from 0 to 2 and then to 4 during the
  // move, the second leg runs from 160.2 to 284.
  _previousIndex = index;
  _currentIndex = index;
  // Restarts from 0, so both ring ends must be set before this call.
  _indicatorController.forward(0.0);
  for (std::size_t i = 0; i < _icons.size(); ++i) {
    _icons[i]->setSelected(static_cast<int>(i) == index);
  }
  update();
}

double GlassBottomNav::ringCenter() const {
  static const anim::Curve curve = anim::curves::easeInOut();
  // Half way along the eased move from slot 0 to slot 2, this gives 36 + 124.2 * 0.5 = 98.1.
  return _ringFrom + (_ringTo - _ringFrom) * curve.transform(_indicatorController.value());
}

DrawGlowNavIcon* GlassBottomNav::icon(int index) const {
  return index >= 0 && index < static_cast<int>(_icons.size()) ? _icons[static_cast<std::size_t>(index)] : nullptr;
}

double GlassBottomNav::_margin() const { return std::ceil(JellyDesign::kStrokeWidth * _sf / 2) + 1; }

QRectF GlassBottomNav::barRect() const {
  const QSizeF size(D::kWidth * _sf, D::kHeight * _sf);
  if (!parentWidget()) {
    return QRectF(QPointF(_margin(), _margin()), size);
  }
  const QRectF inParent = D::barRect(QSizeF(parentWidget()->size()), _sf);
  // Widget positions are whole pixels but the pill's may not be, so the fraction is kept here.
  // With the bar at x 36.5 and a margin of 2, the widget sits at 34 and the pill at 2.5 inside it.
  return QRectF(inParent.topLeft() - QPointF(pos()), size);
}

void GlassBottomNav::_rebuildIcons() {
  for (DrawGlowNavIcon* icon : _icons) {
    delete icon;
  }
  _icons.clear();
  // Items past the fifth get no icon and no tap box, so _icons can be shorter than _items and
  // bounds the loops over both.
  const int count = std::min(static_cast<int>(_items.size()), D::kSlots);
  for (int i = 0; i < count; ++i) {
    const GlassNavItem& item = _items[static_cast<std::size_t>(i)];
    auto* icon = new DrawGlowNavIcon(item.iconAsset, i == _currentIndex,
                                     item.iconSize.value_or(D::kDefaultIconSize) * _sf, this, {}, _scheduler);
    icon->setObjectName(QStringLiteral("glass_bottom_nav_item_%1").arg(i));
    // Qt leaves a child hidden when it is added to a parent already on screen, as happens when
    // setItems() rebuilds.
    icon->show();
    _icons.push_back(icon);
  }
}

void GlassBottomNav::_relayout() {
  _sf = ResponsiveScale::of(this).scaleFactor();
  // Also catches NaN, which would otherwise spread through the geometry.
  if (!(_sf > 0)) {
    _sf = 1;
  }
  const double m = _margin();
  if (QWidget* parent = parentWidget()) {
    const QRectF bar = D::barRect(QSizeF(parent->size()), _sf);
    // Rounds outward, so the pill and its margin are not cut off.
    setGeometry(bar.adjusted(-m, -m, m, m).toAlignedRect());
  } else {
    resize(QSizeF(D::kWidth * _sf + 2 * m, D::kHeight * _sf + 2 * m).toSize());
  }
  // Must follow setGeometry(), because barRect() subtracts the widget's current position.
  const QPointF origin = barRect().topLeft();
  for (std::size_t i = 0; i < _icons.size(); ++i) {
    const GlassNavItem& item = _items[i];
    _icons[i]->setIconSize(item.iconSize.value_or(D::kDefaultIconSize) * _sf);
    _icons[i]->setIconBox(D::iconBox(static_cast<int>(i), _sf).translated(origin));
  }
  // The scale or the pill's fractional offset can change while the widget's size stays the same,
  // which the check in paintEvent() would not notice.
  _surface = QImage();
  update();
}

void GlassBottomNav::_watchParent() {
  if (_watchedParent == parentWidget()) {
    return;
  }
  if (_watchedParent) {
    _watchedParent->removeEventFilter(this);
  }
  _watchedParent = parentWidget();
  if (_watchedParent) {
    _watchedParent->installEventFilter(this);
  }
}

bool GlassBottomNav::eventFilter(QObject* watched, QEvent* event) {
  // QWidget already reports its new size when the resize event arrives, so the layout can read it
  // here. The event is still passed on to the parent.
  if (watched == _watchedParent && event->type() == QEvent::Resize) {
    _relayout();
  }
  return QWidget::eventFilter(watched, event);
}

int GlassBottomNav::_boxAt(const QPointF& position) const {
  const QPointF origin = barRect().topLeft();
  // The boxes do not overlap (box 0 ends at 58, box 1 starts at 76), so the order of the search
  // does not matter.
  for (int i = 0; i < static_cast<int>(_icons.size()); ++i) {
    if (D::iconBox(i, _sf).translated(origin).contains(position)) {
      return i;
    }
  }
  return -1;
}

void GlassBottomNav::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal dpr = paint::devicePixelRatioOf(painter);
  const QRectF bar = barRect();
  // QSize rounds when multiplied, so the comparison uses the same expression as the allocation. At
  // ratio 1.5 a width of 323 becomes 485 both times; comparing unrounded values would rebuild the
  // image at each paint.
  if (_surface.isNull() || _surface.devicePixelRatio() != dpr || _surface.size() != size() * dpr) {
    // The pill's own repaint boundary: the ring and the icons change every frame, the pill not.
    _surface = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    _surface.setDevicePixelRatio(dpr);
    _surface.fill(Qt::transparent);
    QPainter p(&_surface);
    p.translate(bar.topLeft());
    GlassBottomNavPainter::paintSurface(p, _sf);
  }
  painter.drawImage(QPointF(0, 0), _surface);
  painter.translate(bar.topLeft());
  paint::ScopedHighQuality quality(painter);
  // Drawn after the move to the pill's origin, whereas the cached image covers the whole widget.
  // The icons are child widgets, so Qt paints them over the ring.
  GlassBottomNavPainter::paintRing(painter, _sf, ringCenter());
}

}  // namespace zelk::ui
