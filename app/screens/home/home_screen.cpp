/*
 * Shows the connection and server states as a stack of child widgets and turns taps into connect,
 * disconnect or a move to the servers tab. States come from two holders found in the widget tree
 * once the screen has a place there, or straight through showStates. Either way they are reduced
 * to a HomeView, which configures the lasting widgets and makes or deletes the timer and address
 * row. Placement is kept apart in one layout pass that reads the current size and animation
 * values, so state changes, resizes and animation ticks all end in it.
 */
#include "app/screens/home/home_screen.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/features/auth/auth_bloc.h"
#include "app/screens/home/home_central_circle.h"
#include "app/screens/home/home_connection_button.h"
#include "app/screens/home/home_widgets.h"
#include "foundation/animation/curves.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/di/service_locator.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QEvent>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcHomeScreen, "zelk.screens.home")

namespace zelk::screens {
namespace {

using D = HomeScreenDesign;

// Turns an empty string into no value, so callers have a single case to test for.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
  if (text && !text->isEmpty()) {
    return text;
  }
  return std::nullopt;
}

}  // namespace

// Reduces the two states to what the widgets need. A status other than connected or connecting
// leaves both flags false, so errors, switching and reconnecting look like the idle screen.
HomeView HomeView::of(const vpn::VpnState& vpn, const servers::ServerState& servers) {
  HomeView view;
  const vpn::VpnStateAdapter adapter(vpn);
  view.status = adapter.status();
  view.connected = view.status == vpn::VpnStatus::connected;
  view.connecting = view.status == vpn::VpnStatus::connecting;
  view.connectedSince = adapter.connectedSince();
  if (const auto* up = std::get_if<vpn::VpnConnected>(&vpn)) {
    // The tunnel's own server, not the one selected since.
    view.address = nonEmpty(up->server.publicIp);
    if (!view.address) {
      // Without a public address the tunnel's own one is shown, for example 10.8.0.2. If that is
      // empty too, address stays unset and no address row is made.
      view.address = nonEmpty(up->assignedIp);
    }
  }
  view.selected = servers.selectedServer();
  return view;
}

// Builds the lasting widgets and starts the entrance at once, with or without a parent. Without
// one the final _attach() returns early and event() tries again later.
HomeScreen::HomeScreen(QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _scheduler(scheduler), _entrance(D::kEntrance, scheduler) {
  setObjectName(QStringLiteral("HomeScreen"));
  setAttribute(Qt::WA_NoSystemBackground);
  const auto scale = ui::ResponsiveScale::of(this);
  // Back to front: timer and address (made when connected), circle, button, row.
  _circle = new CentralCircle(scale, this, scheduler);
  _button = new ConnectionButton(scale, false, false, {}, this, scheduler);
  _selector = new LocationSelector(
      scale, [this] { _navigateToServers(); }, this);
  _ping = new PingButton(scale, this);
  // The callback is set once but reads _view when the tap comes, so it acts on the latest state
  // without being set again on each rebuild.
  _button->setOnTap([this] { _handleConnect(_view.connected, _view.selected); });
  _subscriptions.push_back(_entrance.addListener([this](double) { _applyEntrance(); }));
  _entrance.forward();
  _applyEntrance();
  _attach();
}

// The listeners call _layout(), which uses the child widgets and controllers, so they are dropped
// before any of those are destroyed.
HomeScreen::~HomeScreen() { _subscriptions.clear(); }

// Finds both holders and follows them, once. It may be called any number of times: until both are
// found each call looks again, and afterwards _attached keeps a second set of followers from being
// added.
void HomeScreen::_attach() {
  if (_attached || !parentWidget()) {
    return;
  }
  _vpn = view::Provider<vpn::VpnConnectionBloc>::of(this);
  _servers = view::Provider<servers::ServerBloc>::of(this);
  if (!_vpn || !_servers) {
    // A page is put together before it joins the tree; only a shown screen should have them.
    if (isVisible()) {
      qCWarning(lcHomeScreen) << "no connection or server state holder above the home screen";
    }
    return;
  }
  _attached = true;
  _entrance.setTickerMode(anim::tickerModeFor(this));
  view::follow(this, _vpn, [this](const vpn::VpnState&) { _rebuild(); });
  view::follow(this, _servers, [this](const servers::ServerState&) { _rebuild(); });
  _rebuild();
}

void HomeScreen::_rebuild() {
  // With a holder missing nothing is shown anew, so states given directly to showStates stay.
  if (_vpn && _servers) {
    showStates(_vpn->state(), _servers->state());
  }
}

// Brings every widget in line with the given states and can be repeated freely: an existing timer
// or address row is configured again rather than replaced, so the timer keeps its widget and a
// finished fade does not start over.
void HomeScreen::showStates(const vpn::VpnState& vpn, const servers::ServerState& servers) {
  _view = HomeView::of(vpn, servers);
  const auto scale = ui::ResponsiveScale::of(this);
  _button->configure(scale, _view.connected, _view.connecting, _view.selected.has_value());
  _selector->configure(scale, _view.selected);
  _ping->configure(scale, _view.selected);

  if (_view.connected && _view.connectedSince) {
    if (!_timer) {
      _timer = new ConnectionTimer(*_view.connectedSince, scale, this);
      _timer->show();
    } else {
      _timer->configure(*_view.connectedSince, scale);
    }
  } else if (_timer) {
    // The QPointer turns null by itself on delete, so the next connected state finds no timer and
    // makes a new one.
    delete _timer;
  }

  if (_view.connected && _view.address) {
    if (!_ipRow) {
      _ipRow = new IpRow(*_view.address, scale, this);
      // The address row has its own fade because it can appear long after the entrance has ended.
      // It runs for a newly made row; a changed address in an existing row is swapped without it.
      _ipFade = std::make_unique<anim::AnimationController>(D::kIpFadeIn, _scheduler);
      _ipFade->setTickerMode(anim::tickerModeFor(this));
      _subscriptions.push_back(_ipFade->addListener([this](double) { _layout(); }));
      _ipRow->show();
      _ipFade->forward();
    } else {
      _ipRow->configure(*_view.address, scale);
    }
  } else if (_ipRow) {
    delete _ipRow;
    _ipFade.reset();
  }
  // Painted back to front in the table's order.
  if (_timer) {
    // Newly made children lie on top of their siblings, so both are moved back. The timer goes to
    // the very bottom and the address row directly beneath the circle, which gives timer, address,
    // circle, button, row.
    _timer->lower();
  }
  if (_ipRow) {
    _ipRow->stackUnder(_circle);
  }
  _layout();
}

void HomeScreen::_applyEntrance() { _layout(); }

// Places everything from the current size and animation values and keeps nothing between calls, so
// it can run on any tick, resize or rebuild.
void HomeScreen::_layout() {
  const auto scale = ui::ResponsiveScale::of(this);
  const bool desktop = scale.isDesktop();
  const double sf = scale.scaleFactor();
  const double h = scale.height();
  const double H = height();
  const double W = width();
  // Scales a design offset by the height: 173 stays 173 at a height of 852 and becomes 86.5 at
  // 426.
  const auto onCanvas = [&](double v) { return h * v / D::kCanvasHeight; };
  // Element tops from their bottom offsets.
  const auto topFor = [&](double bottomOffset, double elementHeight) { return H - bottomOffset - elementHeight; };
  const auto centreX = [&](double elementWidth) { return (W - elementWidth) / 2; };

  _circle->setScale(scale);
  const QRectF circle = _circle->circleRect();
  const double circleBottom = desktop ? scale.vh(D::kCircleBottomDesktop) : onCanvas(D::kCircleBottom);
  // The drawn circle is smaller than its widget, so the offset counts from the circle's edge and
  // circle.top() is taken off. With H 852, offset 388.5, a circle 200 high and 10 down in its
  // widget, the widget's top is 852 - 388.5 - 200 - 10 = 253.5, rounded to 254.
  _circle->move(static_cast<int>(std::lround(centreX(_circle->width()))),
                static_cast<int>(std::lround(topFor(circleBottom, circle.height()) - circle.top())));

  // Off the desktop the button stands on the row: at height 852 and factor 1 its bottom offset is
  // 48.55 + 173 + 20 = 241.55. On the desktop it has an offset of its own.
  const double buttonBottom =
      desktop ? scale.vh(D::kButtonBottomDesktop) : D::kRowHeight * sf + onCanvas(D::kRowBottom) + D::kButtonLift * sf;
  _button->move(static_cast<int>(std::lround(centreX(_button->width()))),
                static_cast<int>(std::lround(topFor(buttonBottom, _button->height()))));

  // The row rises into place and fades in with the entrance.
  const double c = anim::curves::easeOutCubic().transform(_entrance.value());
  const double gap = D::kRowGap[desktop ? 1 : 0] * sf;
  const double rowWidth = _selector->width() + gap + _ping->width();
  const double rowHeight = std::max(_selector->height(), _ping->height());
  // At the start of the entrance c is 0 and the row sits kRise, 8 pixels, below its place; at the
  // end c is 1 and the shift is gone.
  const double rowTop =
      topFor(desktop ? scale.vh(D::kRowBottomDesktop) : onCanvas(D::kRowBottom), rowHeight) + (1 - c) * D::kRise;
  const double rowLeft = centreX(rowWidth);
  // The two pills may differ in height, so each is centred in the height of the taller one.
  _selector->move(static_cast<int>(std::lround(rowLeft)),
                  static_cast<int>(std::lround(rowTop + (rowHeight - _selector->height()) / 2)));
  _ping->move(static_cast<int>(std::lround(rowLeft + _selector->width() + gap)),
              static_cast<int>(std::lround(rowTop + (rowHeight - _ping->height()) / 2)));
  _selector->setFade(c);
  _ping->setFade(c);

  if (_timer) {
    const double lineHeight = HomeWidgetsDesign::kTimerText * sf * HomeWidgetsDesign::kTimerLineHeight;
    _timer->setGeometry(0, static_cast<int>(std::lround(topFor(onCanvas(D::kTimerBottom), lineHeight))),
                        static_cast<int>(W), static_cast<int>(std::ceil(lineHeight)));
  }
  if (_ipRow) {
    const double v = _ipFade ? anim::curves::easeOutCubic().transform(_ipFade->value()) : 1.0;
    _ipRow->move(static_cast<int>(std::lround(centreX(_ipRow->width()))),
                 static_cast<int>(std::lround(topFor(onCanvas(D::kIpBottom), _ipRow->height()) + (1 - v) * D::kRise)));
    _ipRow->setFade(v);
  }
}

// The order of the checks matters. Without a selected server a tap leads to the servers tab, even
// while connected; only then is the holder needed, and connected decides between disconnecting and
// connecting.
void HomeScreen::_handleConnect(bool connected, const std::optional<servers::Server>& selected) {
  if (!selected) {
    _navigateToServers();
    return;
  }
  if (!_vpn) {
    return;
  }
  if (connected) {
    _vpn->add(vpn::DisconnectVpn{});
    return;
  }
  // The code of the sign-in as it stands at the tap, from the container.
  QString code;
  auto& container = di::ServiceLocator::instance();
  if (container.isRegistered<auth::AuthBloc>()) {
    // The code stays empty when no AuthBloc is registered or nobody is signed in. The connect is
    // sent all the same, and accepting or refusing the code is left to the receiving side.
    if (const auto* signedIn = std::get_if<auth::AuthAuthenticated>(&container.get<auth::AuthBloc>()->state())) {
      code = signedIn->accessCode.code;
    }
  }
  _vpn->add(vpn::ConnectVpn{*selected, code, false});
}

void HomeScreen::_navigateToServers() {
  // Outside a shell, as in a widget test, there is no navigator and the tap has no effect.
  if (auto shell = app::MainShellNavigator::of(this)) {
    shell->onNavTap(app::MainShellNavigator::kServersTab);
  }
}

bool HomeScreen::event(QEvent* event) {
  // The holders may come into reach when the screen gets a parent or only later, when the finished
  // page is shown, so both moments are tried. The event still goes on to QWidget.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    _attach();
  }
  return QWidget::event(event);
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Within one form factor a resize only places and sizes anew.
  _rebuild();
  // Unattached, _rebuild() did nothing, so the new size has to be laid out here; attached,
  // showStates has already done it.
  if (!_attached) {
    _layout();
  }
}

}  // namespace zelk::screens
