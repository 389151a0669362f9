/*
 * Shows a column with a logo, one icon for each item and a ring around the current one, and
 * reports taps by item index. The painter, the icon children and the hit test all take their
 * rectangles from DesktopSidebarDesign::itemBox, so ring, icon and tap area coincide. `_items` and
 * `_icons` run in step by index, and `_relayout` refreshes the scale before it places anything. A
 * tap only calls the owner back; the selection moves when setCurrentIndex is called.
 */
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"

#include "app/core/utils/responsive_scale.h"
#include "app/core/utils/scale_watcher.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/navigation/nav_icon_table.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/paint/painter_state.h"

#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelk::ui {
namespace {

Q_LOGGING_CATEGORY(lcSidebar, "zelk.ui.sidebar")

using D = DesktopSidebarDesign;

// Read once: the sidebar is rebuilt on every tab change.
const QImage& desktopLogo() {
  // A failed read is kept too: the null image is returned from then on, the warning appears once,
  // and the painter leaves the logo out.
  static const QImage logo = [] {
    QImage image(assets::AssetBundle::filePath(D::kLogoAsset));
    if (image.isNull()) {
      qCWarning(lcSidebar) << "The sidebar's logo" << D::kLogoAsset << "could not be read";
    }
    return image;
  }();
  return logo;
}

}  // namespace

// Centres the whole column in the height, then steps down to the item. If item and gap came to 50
// and 10, five items would take 290; in a height of 600 they start at 155, and item 2 at 155 + 2 *
// 60 = 275. The index is not checked here.
QRectF DesktopSidebarDesign::itemBox(int index, int count, double sf, double height) {
  const double item = kItemSize * sf;
  const double gap = kItemSpacing * sf;
  // The lower bound keeps an empty column from getting a negative gap.
  const double column = count * item + std::max(0, count - 1) * gap;
  const double top = (height - column) / 2;
  return QRectF((kWidth * sf - item) / 2, top + index * (item + gap), item, item);
}

void DesktopSidebarPainter::paint(QPainter& painter, double sf, double height, const QImage& logo, int currentIndex,
                                  int count) {
  paint::PainterSaver saver(painter);
  const double width = D::kWidth * sf;
  painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgba(D::kFill));
  // Drawn over the fill, along the inside of the right edge.
  painter.fillRect(QRectF(width - D::kLineWidth * sf, 0, D::kLineWidth * sf, height), QColor::fromRgba(D::kLine));
  paint::ScopedHighQuality quality(painter);
  if (!logo.isNull()) {
    // Fitted inside its square, keeping its proportions.
    const QRectF square(D::kLogoLeft * sf, D::kLogoTop * sf, D::kLogoSize * sf, D::kLogoSize * sf);
    // A 200 by 100 logo in a square of 40 becomes 40 by 20, with 10 free above and below.
    QSizeF fitted = QSizeF(logo.size()).scaled(square.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(square.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), logo);
  }
  // An index outside the items, such as the -1 that positionForTab may return, draws no ring.
  if (currentIndex >= 0 && currentIndex < count) {
    const QRectF box = D::itemBox(currentIndex, count, sf, height);
    // The ring painter is given only a size, so the origin is moved to the item's corner first;
    // the saver above undoes this.
    painter.translate(box.topLeft());
    CircleGradientBorderPainter(D::kRingStroke * sf, QColor::fromRgba(D::kRingFrom), QColor::fromRgba(D::kRingTo))
        .paint(painter, box.size());
  }
}

DesktopSidebarNav::DesktopSidebarNav(std::vector<DesktopNavItem> items, int currentIndex,
                                     std::function<void(int)> onTap, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _items(std::move(items)),
      _currentIndex(currentIndex),
      _onTap(std::move(onTap)),
      _scheduler(scheduler),
      _logo(desktopLogo()) {
  setObjectName(QStringLiteral("desktop_sidebar_nav"));
  // Qt no longer clears the widget before a paint, so paintEvent has to lay down the background
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The icons must exist before `_relayout` runs, as it gives them their final size and their
  // boxes.
  _rebuildIcons();
  new ScaleWatcher(this, [this] { _relayout(); });
  _relayout();
  // The column takes every press; an item taps when released on itself.
  new TapHandler(this,
                 [this](QPointF at) {
                   const int item = _itemAt(at);
                   return item >= 0 ? item : TapHandler::kNoTarget;
                 },
                 {{},
                  [this](int item, QPointF) {
                    // The owner may rebuild or drop the sidebar in its callback.
                    if (const auto onTap = _onTap) {
                      // The local copy stays valid even if the callback deletes this sidebar, and
                      // no member is touched after the call.
                      onTap(item);
                    }
                  },
                  {}});
}

// Listed from top to bottom. An item without a size of its own takes kDefaultIconSize.
std::vector<DesktopNavItem> DesktopSidebarNav::shellItems() {
  return {{NavIconTable::kHome, 24},
          {NavIconTable::kServers, std::nullopt},
          {NavIconTable::kDevices, std::nullopt},
          {NavIconTable::kMultihop, 24},
          {NavIconTable::kSettings, 24}};
}

// Translates a place in the column into a tab number, as the two orders have separate tables; -1
// stands for a position outside the five.
int DesktopSidebarNav::tabForPosition(int position) {
  return position >= 0 && position < 5 ? D::kTabOfPosition[static_cast<std::size_t>(position)] : -1;
}

int DesktopSidebarNav::positionForTab(int tab) {
  return tab >= 0 && tab < 5 ? D::kPositionOfTab[static_cast<std::size_t>(tab)] : -1;
}

void DesktopSidebarNav::setItems(std::vector<DesktopNavItem> items) {
  if (items == _items) {
    return;
  }
  // Compared before the move below, which takes the new list's contents away.
  const bool sameCount = items.size() == _items.size();
  _items = std::move(items);
  if (sameCount) {
    for (std::size_t i = 0; i < _icons.size(); ++i) {
      // With an equal count the icon widgets stay and only change their picture; `_relayout` then
      // applies the new sizes.
      _icons[i]->setIconAsset(_items[i].iconAsset);
    }
  } else {
    _rebuildIcons();
  }
  _relayout();
}

// Does not call onTap. An index outside the items is accepted and leaves every icon unselected.
void DesktopSidebarNav::setCurrentIndex(int index) {
  if (index == _currentIndex) {
    return;
  }
  _currentIndex = index;
  for (std::size_t i = 0; i < _icons.size(); ++i) {
    _icons[i]->setSelected(static_cast<int>(i) == index);
  }
  // The ring shows and hides at once, without sliding.
  update();
}

// Null when out of range. The sidebar owns the icon, and a setItems call with a different count
// deletes it.
DrawGlowNavIcon* DesktopSidebarNav::icon(int index) const {
  return index >= 0 && index < static_cast<int>(_icons.size()) ? _icons[static_cast<std::size_t>(index)] : nullptr;
}

QRectF DesktopSidebarNav::itemBox(int index) const {
  return D::itemBox(index, static_cast<int>(_items.size()), _sf, height());
}

QSize DesktopSidebarNav::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(D::kWidth * _sf)), window() ? window()->height() : 0);
}

// Leaves the new icons without boxes, so each caller runs `_relayout` afterwards.
void DesktopSidebarNav::_rebuildIcons() {
  for (DrawGlowNavIcon* icon : _icons) {
    delete icon;
  }
  _icons.clear();
  for (std::size_t i = 0; i < _items.size(); ++i) {
    auto* icon = new DrawGlowNavIcon(_items[i].iconAsset, static_cast<int>(i) == _currentIndex,
                                     _items[i].iconSize.value_or(D::kDefaultIconSize) * _sf, this, {}, _scheduler);
    icon->setObjectName(QStringLiteral("desktop_sidebar_item_%1").arg(i));
    // A child added to a parent that is already visible stays hidden until it is shown.
    icon->show();
    _icons.push_back(icon);
  }
}

void DesktopSidebarNav::_relayout() {
  _sf = ResponsiveScale::of(this).scaleFactor();
  // Written as a negation so that NaN is caught as well as zero and negative factors.
  if (!(_sf > 0)) {
    _sf = 1;
  }
  // Rounded up so that the line at the right edge is not cut off.
  setFixedWidth(static_cast<int>(std::ceil(D::kWidth * _sf)));
  for (std::size_t i = 0; i < _icons.size(); ++i) {
    _icons[i]->setIconSize(_items[i].iconSize.value_or(D::kDefaultIconSize) * _sf);
    _icons[i]->setIconBox(itemBox(static_cast<int>(i)));
  }
  update();
}

void DesktopSidebarNav::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The column stays centred in the full height.
  for (std::size_t i = 0; i < _icons.size(); ++i) {
    // Only the boxes depend on the height: 100 more pixels move each item down by 50. The scale is
    // left as it was.
    _icons[i]->setIconBox(itemBox(static_cast<int>(i)));
  }
}

// A point in the gap between two items, or beside them, belongs to none and gives -1.
int DesktopSidebarNav::_itemAt(const QPointF& position) const {
  for (int i = 0; i < static_cast<int>(_items.size()); ++i) {
    if (itemBox(i).contains(position)) {
      return i;
    }
  }
  return -1;
}

void DesktopSidebarNav::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Uses the same scale and height as the icons' boxes. Child widgets paint after their parent, so
  // the icons lie over the ring.
  DesktopSidebarPainter::paint(painter, _sf, height(), _logo, _currentIndex, static_cast<int>(_items.size()));
}

}  // namespace zelk::ui
