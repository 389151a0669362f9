#pragma once

#include "app/core/widgets/navigation/draw_glow_nav_icon.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace zelk::ui {

struct DesktopNavItem {
  QString iconAsset;  // the key into the drawn-icon table
  std::optional<double> iconSize;

  bool operator==(const DesktopNavItem&) const = default;
};

// Design units, times the scale factor.
struct DesktopSidebarDesign {
  static constexpr double kWidth = 80;
  static constexpr QRgb kFill = 0xFF040404;
  static constexpr double kLineWidth = 1;  // along the right edge
  static constexpr QRgb kLine = 0xFF1B1B1B;
  static constexpr double kLogoSize = 32;
  static constexpr double kLogoLeft = 24;
  static constexpr double kLogoTop = 34;
  static constexpr double kItemSize = 44;
  static constexpr double kItemSpacing = 15;
  static constexpr double kDefaultIconSize = 24;  // larger than the bottom bar's 22
  static constexpr double kRingStroke = 1;
  static constexpr QRgb kRingFrom = 0x33FFFFFF;  // top-right
  static constexpr QRgb kRingTo = 0x08FFFFFF;    // bottom-left
  static inline const QString kLogoAsset = QStringLiteral("assets/images/logo-desktop.png");

  // The shell's tabs are 0 servers, 1 devices, 2 home, 3 profile, 4 settings; the sidebar lists
  // home first.
  static constexpr std::array<int, 5> kTabOfPosition{2, 0, 1, 3, 4};
  static constexpr std::array<int, 5> kPositionOfTab{1, 2, 0, 3, 4};

  // Item i's square in a sidebar of `height` holding `count` items: a column centred vertically.
  [[nodiscard]] static QRectF itemBox(int index, int count, double sf, double height);
};

// Paints the sidebar but its icons: the fill, the edge line, the logo and the selected item's ring.
class DesktopSidebarPainter {
 public:
  static void paint(QPainter& painter, double sf, double height, const QImage& logo, int currentIndex, int count);
};

// The desktop's fixed column on the left: the logo and five drawn icons, the selected one in a
// faint ring. It never changes its selection itself: a tap calls onTap with the sidebar position,
// and the ring (at once) and the icons (drawing in and out) follow a new currentIndex. Its width
// follows the window's scale; its owner gives it the window's height.
class DesktopSidebarNav : public QWidget {
 public:
  DesktopSidebarNav(std::vector<DesktopNavItem> items, int currentIndex, std::function<void(int)> onTap,
                    QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // The shell's five items in sidebar order: home, servers, devices, profile, settings.
  [[nodiscard]] static std::vector<DesktopNavItem> shellItems();
  [[nodiscard]] static int tabForPosition(int position);
  [[nodiscard]] static int positionForTab(int tab);

  void setItems(std::vector<DesktopNavItem> items);
  void setCurrentIndex(int index);
  void setOnTap(std::function<void(int)> onTap) { _onTap = std::move(onTap); }

  [[nodiscard]] const std::vector<DesktopNavItem>& items() const { return _items; }
  [[nodiscard]] int currentIndex() const { return _currentIndex; }
  [[nodiscard]] DrawGlowNavIcon* icon(int index) const;
  [[nodiscard]] QRectF itemBox(int index) const;
  [[nodiscard]] double scaleFactor() const { return _sf; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] int _itemAt(const QPointF& position) const;
  void _rebuildIcons();
  void _relayout();

  std::vector<DesktopNavItem> _items;
  int _currentIndex;
  std::function<void(int)> _onTap;
  anim::FrameScheduler& _scheduler;
  std::vector<DrawGlowNavIcon*> _icons;
  QImage _logo;
  double _sf = 1;
};

}  // namespace zelk::ui
