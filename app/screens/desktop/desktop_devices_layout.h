#pragma once

#include "app/features/devices/device_bloc.h"
#include "app/screens/devices/device_card_pool.h"
#include "app/screens/common/pending_action.h"
#include "app/screens/devices/radar_animation.h"
#include "app/screens/devices/radar_view.h"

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

// The desktop devices view's design numbers. Vertical places around the radar keep their
// design distance from its centre, which follows the window height.
struct DesktopDevicesDesign {
  static constexpr double kCentreY = 388.97;  // the radar centre, on the 900-high canvas
  static constexpr double kCentreX = 680;     // the middle of the 1360-wide content area
  static constexpr double kShadowSize = 462, kShadowSigma = 184.8, kShadowHalf = 231;
  static constexpr double kRadarLeft = 317, kRadarTop = 42, kRadarWidth = 726.26, kRadarHeight = 680.06;
  static constexpr double kRadarCentreX = 363, kRadarCentreY = 346.97;  // in the radar's box
  struct Ring {
    double diameter, top;
  };
  static constexpr std::array<Ring, 3> kRings{{{664.71, 56.61}, {492.38, 142.77}, {339.57, 219.18}}};
  static constexpr double kRingStroke = 1.848;
  static constexpr double kWedge1Radius = 332.355, kWedge2Radius = 169.785;
  static constexpr std::array<double, 3> kOrbitRadii{332.355, 246.19, 169.785};
  static constexpr double kDotSize = 40.66;
  static constexpr double kButtonTop = 321.05, kButtonSize = 135.83, kButtonShadow = 30.6306;
  static constexpr double kIconWidth = 58.6, kIconHeight = 51.3;
  static constexpr double kPillTop = 486, kPillWidth = 274, kPillHeight = 41, kPillRadius = 32.34,
                          kPillLabelSize = 18.48;
  static constexpr double kTitleTop = 559, kTitleSize = 46.2;
  static constexpr double kCardsTop = 660.92;
  static constexpr std::array<double, 3> kCardLefts{57, 477, 897};
  // Rows past the third slot: what the row of three cannot hold goes on rows below, in a
  // scroll, so that every device can be logged out.
  static constexpr double kRowGap = 20;
};

// The devices tab on desktops: the large radar with its dots, the scan button, the add pill, the
// title and the slot cards at three places, with further rows below them. The scan button, the
// add pill and the empty-slot cards open the access-code QR view on the shell's page stack. It
// has no tab rule of its own: the desktop shell mutes the tickers of hidden tabs.
class DesktopDevicesLayout : public QWidget {
 public:
  explicit DesktopDevicesLayout(std::shared_ptr<devices::DeviceBloc> bloc, QWidget* parent = nullptr);
  ~DesktopDevicesLayout() override;

  [[nodiscard]] const RadarAnimation& animation() const { return _animation; }
  [[nodiscard]] RadarView* radar() const { return _radar; }
  [[nodiscard]] const std::vector<DeviceCard*>& cards() const { return _pool->cards(); }
  [[nodiscard]] const std::array<OrbitDot*, 3>& dots() const { return _dots; }
  [[nodiscard]] bool hasPendingAction() const { return _pending.isHeld(); }
  // Where the slot of index i has its card, in the layout's coordinates, at the current size.
  [[nodiscard]] QPointF cardPosition(int index) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _show(const devices::DevicesState& state);
  void _layout();
  void _placeCards();
  void _placeDots(double v);
  void _openQrView();
  void _openQrViewClaimed();
  void _logOut(const devices::Device& device);
  [[nodiscard]] double _screenY(double y) const;

  std::shared_ptr<devices::DeviceBloc> _bloc;
  PendingAction _pending;
  bool _pushedQrView = false;
  DepthShadow* _shadow;
  RadarView* _radar;
  std::array<OrbitDot*, 3> _dots{};
  ScanButton* _scanButton;
  ScanPill* _addPill;
  PaintedText* _title;
  QScrollArea* _cardArea;
  QWidget* _cardContent;
  std::unique_ptr<DeviceCardPool> _pool;
  double _sf = 1;
  double _cardMargin = 0;
  RadarAnimation _animation;
};

}  // namespace zelk::screens
