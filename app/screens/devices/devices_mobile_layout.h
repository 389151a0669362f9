#pragma once

#include "app/features/devices/device_bloc.h"
#include "app/screens/devices/device_card_pool.h"
#include "app/screens/common/pending_action.h"
#include "app/screens/devices/radar_animation.h"
#include "app/screens/devices/radar_view.h"
#include "foundation/view/value_notifier.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QScrollArea;

namespace zelk::screens {

class DepthShadow;
class DeviceCard;
class OrbitDot;
class PaintedText;
class ScanButton;
class ScanPill;

// The header's design numbers on phones and tablets: tops from the header's top, sizes times
// the scale factor.
struct DevicesMobileDesign {
  static constexpr double kHeaderHeight = 481;
  static constexpr double kShadowTop = 152, kShadowSize = 250, kShadowSigma = 100;
  static constexpr double kRadarTop = 89, kRadarHeight = 368;
  static constexpr double kRadarCentreY = 187.75;  // in the radar's box
  static constexpr double kCentreY = 276.75;       // of the header: the scan button's and the dots'
  struct Ring {
    double diameter, top;
  };
  static constexpr std::array<Ring, 3> kRings{{{359.69, 96.9}, {266.44, 143.53}, {183.75, 184.88}}};
  static constexpr double kWedge1Radius = 179.845, kWedge2Radius = 91.875;
  static constexpr std::array<double, 3> kOrbitRadii{179.845, 133.22, 91.875};
  static constexpr double kDotSize = 22;
  static constexpr double kButtonTop = 240, kButtonSize = 73.5, kButtonShadow = 16.575;
  static constexpr double kIconWidth = 32, kIconHeight = 28;
  static constexpr double kPillTop = 329, kPillWidth = 111.65, kPillHeight = 22.4, kPillRadius = 17.5;
  static constexpr double kPillShadow = 3.85, kPillLabelSize = 10;
  static constexpr double kTitleTop = 391, kTitleSize = 30;
  static constexpr double kSubtitleTop = 440, kSubtitleSize = 13;
  static constexpr double kListTopPadding = 8, kListBottomPadding = 120, kListGap = 15;
  static constexpr int kDevicesTab = 1;

  // T: how far a top inset pushes the header down (0 without one).
  [[nodiscard]] static double headerOffset(double topInset, double sf);
};

// The devices tab on phones and tablets: the radar header with the scan button, the pill, the
// title and the count, and below it the scrolling list of slot cards. Its loops run only while
// the application is active and the devices tab is current.
class DevicesMobileLayout : public QWidget {
 public:
  // `bloc` may be null (no holder above): the list then stays empty.
  explicit DevicesMobileLayout(std::shared_ptr<devices::DeviceBloc> bloc, QWidget* parent = nullptr);
  ~DevicesMobileLayout() override;

  [[nodiscard]] const RadarAnimation& animation() const { return _animation; }
  [[nodiscard]] RadarView* radar() const { return _radar; }
  [[nodiscard]] const std::vector<DeviceCard*>& cards() const { return _pool->cards(); }
  [[nodiscard]] QString subtitleText() const { return _subtitle; }
  [[nodiscard]] const std::array<OrbitDot*, 3>& dots() const { return _dots; }
  [[nodiscard]] bool hasPendingAction() const { return _pending.isHeld(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _show(const devices::DevicesState& state);
  void _layout();
  void _placeCards();
  void _placeDots(double v);
  [[nodiscard]] bool _isTabVisible();
  void _openScanner();
  void _openScannerClaimed();
  void _logOut(const devices::Device& device);

  std::shared_ptr<devices::DeviceBloc> _bloc;
  std::shared_ptr<view::ValueNotifier<int>> _tabIndex;
  bool _lookedUpShell = false;
  PendingAction _pending;
  DepthShadow* _shadow;
  RadarView* _radar;
  std::array<OrbitDot*, 3> _dots{};
  ScanButton* _scanButton;
  ScanPill* _scanPill;
  PaintedText* _title;
  PaintedText* _count;
  QScrollArea* _list;
  QWidget* _listContent;
  std::unique_ptr<DeviceCardPool> _pool;
  QString _subtitle;
  double _sf = 1, _k = 1, _offset = 0;
  RadarAnimation _animation;
};

}  // namespace zelk::screens
