#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/features/vpn/models/vpn_status.h"
#include "app/screens/home/home_widgets.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zelk::screens {

class CentralCircle;
class ConnectionButton;

struct HomeScreenDesign {
  static constexpr double kCanvasHeight = 852;
  // Bottom offsets: of the window height on a 852 canvas, or vh() on desktops.
  static constexpr double kTimerBottom = 364;
  static constexpr double kIpBottom = 357;
  static constexpr double kCircleBottom = 388.5;
  static constexpr double kCircleBottomDesktop = 369;
  static constexpr double kButtonLift = 20;  // sf, above the row's top on phones and tablets
  static constexpr double kRowHeight = 48.55;
  static constexpr double kButtonBottomDesktop = 219;
  static constexpr double kRowBottom = 173;
  static constexpr double kRowBottomDesktop = 112;
  static constexpr double kRowGap[2] = {12, 20};
  static constexpr double kRise = 8;  // logical pixels, not scaled
  static constexpr time::Duration kEntrance{600};
  static constexpr time::Duration kIpFadeIn{500};
};

// What the screen shows of the two holders' states.
struct HomeView {
  vpn::VpnStatus status = vpn::VpnStatus::disconnected;
  bool connected = false;
  bool connecting = false;
  std::optional<shared::MonotonicInstant> connectedSince;
  std::optional<QString> address;
  std::optional<servers::Server> selected;

  [[nodiscard]] static HomeView of(const vpn::VpnState& vpn, const servers::ServerState& servers);
};

// Tab 2 of the shell: the circle, the connect button, the selected server with its
// latency, and while connected the connection time and address. It follows the view
// tree's VpnConnectionBloc and ServerBloc and sends them the user's intent.
class HomeScreen : public QWidget {
 public:
  explicit HomeScreen(QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~HomeScreen() override;

  // A rebuild from both holders' states.
  void showStates(const vpn::VpnState& vpn, const servers::ServerState& servers);

  [[nodiscard]] const HomeView& view() const { return _view; }
  [[nodiscard]] CentralCircle* circle() const { return _circle; }
  [[nodiscard]] ConnectionButton* button() const { return _button; }
  [[nodiscard]] ConnectionTimer* timer() const { return _timer; }
  [[nodiscard]] IpRow* ipRow() const { return _ipRow; }
  [[nodiscard]] LocationSelector* selector() const { return _selector; }
  [[nodiscard]] PingButton* pingButton() const { return _ping; }
  [[nodiscard]] double entranceValue() const { return _entrance.value(); }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _attach();
  void _rebuild();
  void _layout();
  void _applyEntrance();
  void _handleConnect(bool connected, const std::optional<servers::Server>& selected);
  void _navigateToServers();

  anim::FrameScheduler& _scheduler;
  std::shared_ptr<vpn::VpnConnectionBloc> _vpn;
  std::shared_ptr<servers::ServerBloc> _servers;
  bool _attached = false;
  HomeView _view;
  anim::AnimationController _entrance;
  std::unique_ptr<anim::AnimationController> _ipFade;
  std::vector<async::Subscription> _subscriptions;
  CentralCircle* _circle = nullptr;
  ConnectionButton* _button = nullptr;
  QPointer<ConnectionTimer> _timer;
  QPointer<IpRow> _ipRow;
  LocationSelector* _selector = nullptr;
  PingButton* _ping = nullptr;
};

}  // namespace zelk::screens
