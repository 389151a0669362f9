/*
 * Builds and drives the server list screen in one of two forms, chosen by the responsive scale:
 * three stacked list pages on phones, or a collapsing header over a single grid on desktops.
 * Showing or resizing runs _ensure, which finds the port, subscribes to it and builds the form,
 * and then _layout. From then on states from the port reach the widgets through _refreshLists and
 * _refreshHeader, while taps travel back to the port as events. Wheel events are caught ahead of
 * the children and go through applyWheel, which moves either the header or the grid. Tab, query
 * and collapse offset are kept here and not in the widgets, so they outlive a change of form.
 */
#include "app/screens/servers/servers_screen.h"

#include "app/features/vpn/models/vpn_status.h"
#include "app/screens/desktop/collapsing_server_header.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers/servers_filter_tabs.h"
#include "app/screens/servers/servers_mobile_lists.h"
#include "app/screens/servers/servers_screen_port.h"
#include "app/screens/servers/servers_search_field.h"

#include <QChildEvent>
#include <QWheelEvent>

#include <cmath>

namespace zelk::screens {

using S = ServersScreenDesign;

namespace {
// Gives a at t = 0 and b at t = 1, without clamping t; callers pass it already limited.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

// Makes no list, tab or header widgets: those need the scale, and perhaps a port found through the
// parents, so they wait for _ensure.
ServersScreen::ServersScreen(std::shared_ptr<ServersScreenPort> port, QWidget* parent, anim::FrameScheduler& scheduler,
                             time::Clock& clock)
    : QWidget(parent),
      _port(std::move(port)),
      _scheduler(scheduler),
      _clock(clock),
      _settleController(S::kSettle, scheduler) {
  setObjectName(QStringLiteral("ServersScreen"));
  // Maps the controller's 0 to 1 onto the way from _settleFrom to the chosen end. The range is
  // read anew at each tick, so a resize during the run still ends on the current range.
  _settleTicks = _settleController.addListener([this](double v) {
    const double to = _settleToCollapsed ? collapseRange() : 0.0;
    _setCollapseOffset(lerp(_settleFrom, to, v));
  });
  // One controller per tab, made here and not in _build, so that _clearBranch leaves them alone
  // when the form changes.
  for (auto& controller : _scrollControllers) {
    controller = new ServerScrollController(this);
  }
}

ServersScreen::~ServersScreen() = default;

// Matches anywhere in a field and keeps the order of the input. "fr" finds Paris by its country FR
// and also Frankfurt by its city. The display country follows the current language, so the same
// query can give other results after a language change.
std::vector<servers::Server> ServersScreen::searchFiltered(const std::vector<servers::Server>& servers,
                                                           const QString& query) {
  if (query.isEmpty()) {
    return servers;
  }
  // Lower-cased only: no trimming, so a trailing space narrows the result.
  const QString q = query.toLower();
  std::vector<servers::Server> result;
  for (const auto& server : servers) {
    if (server.localizedCountry().toLower().contains(q) || server.city.toLower().contains(q) ||
        server.country.toLower().contains(q)) {
      result.push_back(server);
    }
  }
  return result;
}

const std::vector<servers::Server>& ServersScreen::favourites(const servers::ServerList& servers) {
  // Compares the pointers, not the contents. _favouritesSource keeps the old list alive, so a new
  // list cannot turn up at the same address and pass for it. The argument must not be null, which
  // listForTab checks first. The returned reference shows other contents after a call with another
  // list.
  if (servers != _favouritesSource) {
    _favouritesSource = servers;
    _favouritesCache.clear();
    for (const auto& server : *servers) {
      if (server.isFavorite) {
        _favouritesCache.push_back(server);
      }
    }
    ++_favouritesComputations;
  }
  return _favouritesCache;
}

// Does not return null: without a port or a loaded list the result is an empty list, so callers
// may dereference it at once.
servers::ServerList ServersScreen::listForTab(int tab) {
  const auto all = _port ? _port->serverState().servers() : nullptr;
  if (!all) {
    return std::make_shared<const std::vector<servers::Server>>();
  }
  // The premium tab lists what the all tab lists.
  if (tab != 1 && _searchQuery.isEmpty()) {
    return all;
  }
  // The favourites come from the cache, but the result is a fresh copy per call, so its address
  // says nothing about whether the contents changed.
  return std::make_shared<const std::vector<servers::Server>>(
      searchFiltered(tab == 1 ? favourites(all) : *all, _searchQuery));
}

// Tabs run from 0 to 2, the indexes of _pages and _scrollControllers; anything else is ignored.
// _selectedTab is set before the bars are told, so a bar that called back with the same index
// would stop at this first check.
void ServersScreen::selectTab(int tab) {
  if (tab == _selectedTab || tab < 0 || tab > 2) {
    return;
  }
  _selectedTab = tab;
  // At most one of the two bars exists, depending on the form; the pointer of the other is null.
  if (_tabs) {
    _tabs->setSelectedIndex(tab);
  }
  if (_desktopTabs) {
    _desktopTabs->setSelectedIndex(tab);
  }
  for (int i = 0; i < 3; ++i) {
    if (_pages[i]) {
      _pages[i]->setVisible(i == tab);
    }
  }
  _refreshLists();
}

// Called by the search field as its text changes. A query set from elsewhere filters the lists but
// is not written into an existing field; a field built later starts with it.
void ServersScreen::setSearchQuery(const QString& query) {
  if (query == _searchQuery) {
    return;
  }
  _searchQuery = query;
  _refreshLists();
}

// Grows with the window scale, while _collapseOffset keeps its pixels. After the window shrinks
// the offset can lie beyond the range, which is why the progress is clamped wherever it is
// computed.
double ServersScreen::collapseRange() const {
  return CollapsingServerHeaderDesign::kCollapseRange * _scale.scaleFactor();
}

void ServersScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _ensure();
  _layout();
}

void ServersScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Hidden, the screen waits to be shown: Qt hands a hidden widget its resize while it draws an
  // ancestor offscreen (a page's cross-fade), with updates switched off, and children made
  // then never paint.
  if (!isVisible()) {
    return;
  }
  _ensure();
  _layout();
}

// Can run many times. With no port it looks for one again at each show or resize; with one, it
// subscribes if that has not been done yet. Both subscriptions are made together, so testing one
// of them is enough.
void ServersScreen::_ensure() {
  if (!_port) {
    _port = ServersScreenPort::of(this);
    if (_port) {
      _serverStates = _port->onServerState([this](const servers::ServerState&) { _refreshLists(); });
      _vpnStates = _port->onVpnState([this](const vpn::VpnState&) {
        _refreshHeader();
        _refreshLists();
      });
    }
  } else if (!_serverStates.isActive()) {
    _serverStates = _port->onServerState([this](const servers::ServerState&) { _refreshLists(); });
    _vpnStates = _port->onVpnState([this](const vpn::VpnState&) {
      _refreshHeader();
      _refreshLists();
    });
  }
  const auto scale = ui::ResponsiveScale::of(this);
  if (!_built || scale.isDesktop() != _desktop) {
    // Must come before _build, which picks the form from _scale and lays out with it.
    _scale = scale;
    _build();
  }
  _scale = scale;
}

// Deleting a widget sets its QPointer to null, so the first call deletes nothing, and the null
// checks elsewhere tell which form is in place.
void ServersScreen::_clearBranch() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{_search, _tabs, _pages[0], _pages[1], _pages[2], _header, _desktopTabs, _grid}) {
    delete w;
  }
}

void ServersScreen::_build() {
  _clearBranch();
  // Set ahead of the closing calls: _layout and _refreshLists return at once while it is false.
  _built = true;
  _desktop = _scale.isDesktop();
  _search = new ServersSearchField(
      _searchQuery, [this](const QString& text) { setSearchQuery(text); }, this);
  if (_desktop) {
    _buildDesktop();
  } else {
    _buildMobile();
  }
  // Qt does not show children added to a parent that is already visible, so they are shown here.
  // This shows all three pages too, and the loop after it has to hide two of them again.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    w->show();
  }
  for (int i = 0; i < 3; ++i) {
    if (_pages[i]) {
      _pages[i]->setVisible(i == _selectedTab);
    }
  }
  // The search field and the tabs lie over the list, as in a stack.
  _search->raise();
  // The phone bar's widget is taller than the bar by kTabsShadowRoom and can reach over the list.
  // On desktops the grid starts below the tabs, so nothing needs raising.
  if (_tabs) {
    _tabs->raise();
  }
  _layout();
  _refreshHeader();
  _refreshLists();
}

void ServersScreen::_buildMobile() {
  _tabs = new ServersFilterTabs(
      _selectedTab, [this](int i) { selectTab(i); }, this, _scheduler);
  const char* names[] = {"servers_page_all", "servers_page_favourites", "servers_page_premium"};
  for (int i = 0; i < 3; ++i) {
    // The callbacks test _port when they run, because the pages are built even if no port was
    // found.
    MobileServerListPage::Callbacks callbacks{[this](const servers::Server& server) {
                                                if (_port) {
                                                  handleServerTap(*_port, this, server);
                                                }
                                              },
                                              [this](const servers::Server& server) {
                                                // Nothing is changed on the screen here; the page
                                                // gets its new data when the port next reports a
                                                // state.
                                                if (_port) {
                                                  _port->addServerEvent(servers::ToggleFavorite{server.id});
                                                }
                                              },
                                              [this] {
                                                if (_port) {
                                                  _port->addServerEvent(servers::LoadServers{});
                                                }
                                              }};
    // Only tab 1 has a page type of its own; tabs 0 and 2 share one, just as listForTab gives them
    // the same servers.
    if (i == 1) {
      _pages[i] = new MobileFavouritesPage(std::move(callbacks), this, _scheduler);
    } else {
      _pages[i] = new MobileAllServersPage(std::move(callbacks), this, _scheduler);
    }
    _pages[i]->setObjectName(QString::fromLatin1(names[i]));
  }
}

void ServersScreen::_buildDesktop() {
  _header = new CollapsingServerHeader(this, _scheduler, _clock);
  _header->setObjectName(QStringLiteral("servers_header"));
  _desktopTabs = new DesktopTabFilters(
      _selectedTab, [this](int i) { selectTab(i); }, this, _scheduler);
  // In order: select, toggle favourite, connect, disconnect. Selecting does not connect, unlike
  // the phone pages, which leave the whole decision to handleServerTap.
  DesktopServerGrid::Callbacks callbacks{[this](const servers::Server& server) {
                                           if (_port) {
                                             _port->addServerEvent(servers::SelectServer{server});
                                           }
                                         },
                                         [this](const servers::Server& server) {
                                           if (_port) {
                                             _port->addServerEvent(servers::ToggleFavorite{server.id});
                                           }
                                         },
                                         [this](const servers::Server& server) { _connectToServer(server); },
                                         [this](const servers::Server&) { _disconnectVpn(); }};
  // One grid serves all three tabs; _refreshLists hands it the list and scroll controller of the
  // selected one.
  _grid = new DesktopServerGrid(std::move(callbacks), this, _scheduler);
  _grid->setObjectName(QStringLiteral("servers_grid"));
}

// Null until the first build.
QWidget* ServersScreen::filterTabs() const {
  return _desktop ? static_cast<QWidget*>(_desktopTabs.data()) : static_cast<QWidget*>(_tabs.data());
}

void ServersScreen::_layout() {
  if (!_built) {
    return;
  }
  if (_desktop) {
    _layoutDesktop();
  } else {
    _layoutMobile();
  }
}

void ServersScreen::_layoutMobile() {
  const double sf = _scale.scaleFactor();
  const double inset = 0;  // desktop windows have no safe-area inset
  // With no inset the first term wins, 95 against about 58. At a scale factor of 1 the search
  // field then starts at 95, the tabs at 95 + 64 = 159 and the list at 95 + 99 = 194.
  const double a = std::max(S::kMobileTopMin * sf, inset + S::kMobileTopBelowLogo * sf);
  const double pad = _scale.contentPadding();
  const double w = width() - 2 * pad;
  _search->setScale(_scale);
  _search->setGeometry(QRectF(pad, a, w, _search->fieldHeight()).toAlignedRect());
  _tabs->setScale(_scale);
  _tabs->setGeometry(
      QRectF(pad, a + S::kTabsTop * sf, w, (ServersFilterTabs::Design::kHeight + S::kTabsShadowRoom) * sf)
          .toAlignedRect());
  const double listTop = a + S::kListTop * sf;
  for (auto& page : _pages) {
    // A window shorter than listTop gives a height of zero, not a negative one. toAlignedRect
    // rounds outwards to whole pixels, so no fraction at an edge is cut off.
    page->setGeometry(QRectF(0, listTop, width(), std::max(0.0, height() - listTop)).toAlignedRect());
    page->setTabGeometry(height(), listTop);
  }
}

// Stacks the parts from the top down with y as the running edge, so their order here is their
// order on screen. It runs again at each change of the collapse offset.
void ServersScreen::_layoutDesktop() {
  const double sf = _scale.scaleFactor();
  const double t = std::clamp(_collapseOffset / collapseRange(), 0.0, 1.0);
  double y = _scale.vh(S::kDesktopTopVh);
  _search->setScale(_scale);
  const double searchWidth = S::kDesktopSearchWidth * sf;
  _search->setGeometry(QRectF((width() - searchWidth) / 2, y, searchWidth, _search->fieldHeight()).toAlignedRect());
  y += _search->fieldHeight();
  // The gap shrinks together with the header: at a scale factor of 1 it goes from 61 through 39.65
  // half way to 18.3.
  y += lerp(S::kHeaderGapExpanded * sf, S::kHeaderGapCollapsed * sf, t);
  const double margin = S::kDesktopMargin * sf;
  const double headerHeight =
      lerp(CollapsingServerHeaderDesign::kExpandedHeight * sf, CollapsingServerHeaderDesign::kCollapsedHeight * sf, t);
  _header->setGeometry(QRectF(margin, y, width() - 2 * margin, headerHeight).toAlignedRect());
  _header->setProgress(t);
  y += headerHeight;
  _desktopTabs->setScale(_scale);
  const QSizeF tabs = _desktopTabs->designSize();
  _desktopTabs->setGeometry(QRectF(margin, y, tabs.width(), tabs.height()).toAlignedRect());
  y += tabs.height();
  // The grid takes what is left, so it grows as the header collapses.
  _grid->setGeometry(QRectF(margin, y, width() - 2 * margin, std::max(0.0, height() - y)).toAlignedRect());
}

// Connecting counts as active, so the grid already marks the server while the connection is being
// made.
bool ServersScreen::_active() const {
  if (!_port) {
    return false;
  }
  const auto status = vpn::VpnStateAdapter(_port->vpnState()).status();
  return status == vpn::VpnStatus::connected || status == vpn::VpnStatus::connecting;
}

void ServersScreen::_refreshLists() {
  if (!_built || !_port) {
    return;
  }
  const auto& state = _port->serverState();
  if (_desktop) {
    const auto& selected = state.selectedServer();
    _grid->setData(_scale, listForTab(_selectedTab), _selectedTab, _scrollControllers[_selectedTab],
                   selected ? std::optional(selected->id) : std::nullopt, _active());
    // The header shows the selected server, and a new server state calls only _refreshLists, so
    // the header has to be brought up to date from here.
    _refreshHeader();
    return;
  }
  const double sf = _scale.scaleFactor();
  for (int i = 0; i < 3; ++i) {
    // Hidden pages are filled as well, so selecting a tab shows current data. The list from
    // listForTab may live only until this statement ends, so a reference to it is good just for
    // the call.
    _pages[i]->setData(_scale, state, *listForTab(i), _scale.contentPadding(), S::kItemExtent * sf);
  }
}

void ServersScreen::_refreshHeader() {
  if (!_header || !_port) {
    return;
  }
  CollapsingServerHeader::Config config;
  config.progress = std::clamp(_collapseOffset / collapseRange(), 0.0, 1.0);
  config.scale = _scale;
  config.server = _port->serverState().selectedServer();
  config.vpnState = _port->vpnState();
  // Looks up the selection when pressed, not when the config is made, so a later selection is the
  // one connected to.
  config.onConnect = [this] {
    // With no server selected the header's connect does nothing.
    if (_port && _port->serverState().selectedServer()) {
      _connectToServer(*_port->serverState().selectedServer());
    }
  };
  config.onDisconnect = [this] { _disconnectVpn(); };
  config.topSpacing = S::kHeaderTopSpacing * _scale.scaleFactor();
  config.bottomSpacing = S::kHeaderBottomSpacing * _scale.scaleFactor();
  _header->setConfig(std::move(config));
}

void ServersScreen::_connectToServer(const servers::Server& server) {
  if (_port) {
    // The access code is read from the port at each connect, so none is kept in the screen.
    _port->addVpnEvent(vpn::ConnectVpn{server, _port->accessCode(), false});
  }
}

void ServersScreen::_disconnectVpn() {
  if (_port) {
    _port->addVpnEvent(vpn::DisconnectVpn{});
  }
}

void ServersScreen::applyWheel(double dy) {
  if (!_desktop) {
    return;
  }
  // The wheel takes over from a settle under way, from where the header stands.
  _settleController.stop();
  // Started even when only the grid scrolls; _settle then finds the header at one of its ends and
  // does nothing.
  _settleTimer = _clock.singleShot(S::kSettleAfter, [this] { _settle(); });
  const double max = collapseRange();
  const double v = _collapseOffset;
  ServerScrollController* grid = _scrollControllers[_selectedTab];
  // One event moves either the header or the grid. With a range of 100 and the header at 80, a dy
  // of 60 stops at 100 and the remaining 40 are dropped; the grid starts with the next event.
  if (v < max && dy > 0) {
    // Down: the header collapses first and the grid stays.
    _setCollapseOffset(std::clamp(v + dy, 0.0, max));
  } else if (v > 0 && dy < 0 && grid->isAttached() && grid->offset() <= 0) {
    // Up with the grid at its top: the header expands.
    _setCollapseOffset(std::clamp(v + dy, 0.0, max));
  } else if (grid->isAttached()) {
    // Reached going down once the header is collapsed, and going up until the grid is back at its
    // top.
    grid->jumpTo(grid->offset() + dy);
  }
}

// Wheel and settle animation both come through here, so the layout follows the offset either way;
// an unchanged offset costs no layout.
void ServersScreen::_setCollapseOffset(double offset) {
  if (offset == _collapseOffset) {
    return;
  }
  _collapseOffset = offset;
  if (_desktop && _built) {
    _layoutDesktop();
  }
}

// With a range of 100, an offset of 30 runs back to 0 and one of 50 goes on to 100. A header
// already at an end stays there.
void ServersScreen::_settle() {
  const double max = collapseRange();
  if (!_desktop || _collapseOffset <= 0 || _collapseOffset >= max) {
    return;
  }
  // The nearer end; the middle itself goes on to collapsed, the way the wheel went.
  _settleToCollapsed = _collapseOffset >= max / 2;
  _settleFrom = _collapseOffset;
  // The controller still stands where the last settle left it, so it is rewound. Target and start
  // are stored before this, because the listener computes the offset from them.
  _settleController.setValue(0);
  _settleController.animateTo(1, S::kSettle, anim::curves::easeInOut());
}

// Takes the wheel over the screen's own bare area; over a child, eventFilter gets it first. On
// phones it is ignored so that a parent may have it.
void ServersScreen::wheelEvent(QWheelEvent* event) {
  if (!_desktop) {
    event->ignore();
    return;
  }
  _handleWheel(event);
}

// The wheel is taken anywhere over the view, before any child sees it: the grid must not
// also scroll by it.
void ServersScreen::_watchWheel(QObject* object) {
  if (object->isWidgetType()) {
    // Qt keeps one entry per filter object, so watching a widget twice does not handle its wheel
    // twice.
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
      _watchWheel(child);
    }
  }
}

// Covers direct children; deeper ones are reported to eventFilter. A child is often still under
// construction at this point, and the widgets it adds later arrive by that way.
void ServersScreen::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->added()) {
    _watchWheel(event->child());
  }
}

bool ServersScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    // The event is not consumed: it goes on to the base call, and the widget still learns of its
    // new child.
    _watchWheel(static_cast<QChildEvent*>(event)->child());
  } else if (event->type() == QEvent::Wheel && _desktop) {
    _handleWheel(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// A notch down has an angle delta of -120 and so gives +60; a touchpad delta of -35 gives +35. A
// purely sideways touchpad move gives 0, which moves nothing but still restarts the settle wait.
void ServersScreen::_handleWheel(QWheelEvent* event) {
  // Touchpads give pixels; a wheel gives 120 units a notch, one notch being three lines of
  // 20 logical pixels. Qt counts up as positive, the mapping down.
  const double dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y()
                                                  : -event->angleDelta().y() / 120.0 * MobileListDesign::kWheelNotch;
  applyWheel(dy);
  // Keeps Qt from offering the same event to the parent widgets, which would act on it a second
  // time.
  event->accept();
}

}  // namespace zelk::screens
