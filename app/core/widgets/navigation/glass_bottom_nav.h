#pragma once

#include "app/core/widgets/navigation/draw_glow_nav_icon.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace zelk::ui {

struct GlassNavItem {
  QString iconAsset;  // also the key into the drawn-icon table
  QString label;      // carried, not shown
  std::optional<double> iconSize;

  bool operator==(const GlassNavItem&) const = default;
};

// Design units, times the scale factor.
struct GlassBottomNavDesign {
  static constexpr int kSlots = 5;
  static constexpr double kWidth = 320;
  static constexpr double kHeight = 65;
  static constexpr double kBottom = 43;  // above the bottom of the stack it floats in
  static constexpr double kRadius = 35.36;
  static constexpr double kDefaultIconSize = 22;
  // The ring's x centre at each index, from the bar's left edge.
  static constexpr std::array<double, kSlots> kCenters{36, 98, 160.2, 222, 284};
  // The tap boxes; the middle one is larger and higher.
  static constexpr std::array<double, kSlots> kBoxLeft{14, 76, 136, 200, 262};
  static constexpr std::array<double, kSlots> kBoxTop{11, 11, 9, 11, 11};
  static constexpr std::array<double, kSlots> kBoxSize{44, 44, 48.4, 44, 44};
  static constexpr double kRingSize = 48.4;
  static constexpr double kRingStroke = 1;
  static constexpr QRgb kRingFrom = 0x33FFFFFF;  // top-right
  static constexpr QRgb kRingTo = 0x08FFFFFF;    // bottom-left
  static constexpr time::Duration kRingMove{300};

  // Slot i's tap box in bar coordinates, logical pixels.
  [[nodiscard]] static QRectF iconBox(int index, double sf);
  // Where the bar lies in a stack of `stack` size: centred, 43 above the bottom.
  [[nodiscard]] static QRectF barRect(const QSizeF& stack, double sf);
};

// Paints the bar from its state: the jelly pill and the selection ring at a centre (design units).
class GlassBottomNavPainter {
 public:
  // The pill's fill, border and inner shadows: they never change with the selection.
  static void paintSurface(QPainter& painter, double sf);
  static void paintRing(QPainter& painter, double sf, double ringCenter);
};

// The floating bar of phones and tablets: a dark jelly pill with five icons and a ring that
// slides to the selected one. It never changes its index itself: a tap only calls onTap, and
// the ring and icons move when the owner sets a new currentIndex. It places itself in its
// parent (centred, 43 above the bottom) and follows the window's scale.
class GlassBottomNav : public QWidget {
 public:
  GlassBottomNav(std::vector<GlassNavItem> items, int currentIndex, std::function<void(int)> onTap,
                 QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // The shell's five tabs in order, with their label keys and icon sizes.
  [[nodiscard]] static std::vector<GlassNavItem> shellItems();

  void setItems(std::vector<GlassNavItem> items);
  void setCurrentIndex(int index);
  void setOnTap(std::function<void(int)> onTap) { _onTap = std::move(onTap); }

  [[nodiscard]] const std::vector<GlassNavItem>& items() const { return _items; }
  [[nodiscard]] int currentIndex() const { return _currentIndex; }
  // The ring's x centre now, in design units from the bar's left edge.
  [[nodiscard]] double ringCenter() const;
  [[nodiscard]] DrawGlowNavIcon* icon(int index) const;
  [[nodiscard]] double scaleFactor() const { return _sf; }
  // The pill's rectangle in the widget (the widget adds a little room for the border's stroke).
  [[nodiscard]] QRectF barRect() const;
  [[nodiscard]] const anim::AnimationController& ringController() const { return _indicatorController; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] int _boxAt(const QPointF& position) const;
  [[nodiscard]] double _margin() const;
  void _rebuildIcons();
  void _relayout();
  void _watchParent();

  std::vector<GlassNavItem> _items;
  int _currentIndex;
  int _previousIndex;
  std::function<void(int)> _onTap;
  anim::FrameScheduler& _scheduler;
  anim::AnimationController _indicatorController;
  double _ringFrom;
  double _ringTo;
  std::vector<DrawGlowNavIcon*> _icons;
  double _sf = 1;
  QImage _surface;  // the pill's layers, kept while size and pixel ratio stay
  QPointer<QWidget> _watchedParent;
  async::Subscription _repaint;
};

}  // namespace zelk::ui
