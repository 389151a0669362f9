#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/features/servers/server.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/screens/desktop/collapsing_server_header.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers/server_scroll_controller.h"
#include "app/screens/servers/servers_filter_tabs.h"
#include "app/screens/servers/servers_mobile_lists.h"
#include "app/screens/servers/servers_search_field.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::screens {

class ServersScreenPort;

struct ServersScreenDesign {
  static constexpr double kMobileTopMin = 95;
  static constexpr double kMobileTopBelowLogo = 25 + 15.23 * 1.38 + 12;  // 58.0174
  static constexpr double kTabsTop = 64;
  static constexpr double kListTop = 99;
  static constexpr double kItemExtent = 64;
  static constexpr double kTabsShadowRoom = 16;
  static constexpr double kDesktopTopVh = 65;
  static constexpr double kDesktopSearchWidth = 662;
  static constexpr double kDesktopMargin = 57;
  static constexpr double kHeaderGapExpanded = 61;
  static constexpr double kHeaderGapCollapsed = 18.3;
  static constexpr double kHeaderTopSpacing = 15.8;
  static constexpr double kHeaderBottomSpacing = 16;
  // A header left between its ends once the wheel or the touchpad has been still this long
  // runs to the nearer end, so it never rests with the title over the pills.
  static constexpr time::Duration kSettleAfter{150};
  static constexpr time::Duration kSettle{300};
};

// The servers tab: search, filter tabs and the server lists on phones and tablets; on
// desktops the search, the collapsing header of the selected server, the tab bar and the
// grid, with the mouse wheel collapsing the header before it scrolls the grid.
class ServersScreen final : public QWidget {
  Q_OBJECT

 public:
  // With no port given, the screen takes the one of the tree when it is first shown.
  explicit ServersScreen(std::shared_ptr<ServersScreenPort> port = nullptr, QWidget* parent = nullptr,
                         anim::FrameScheduler& scheduler = anim::FrameScheduler::global(),
                         time::Clock& clock = time::Clock::global());
  ~ServersScreen() override;

  // The search filter: every server whose display country, city or country field contains
  // the query in lower case; the list itself when the query is empty.
  [[nodiscard]] static std::vector<servers::Server> searchFiltered(const std::vector<servers::Server>& servers,
                                                                   const QString& query);
  // The list a tab shows for the current state and query: the state's own list when nothing
  // narrows it, so the grid holds no second copy of every server.
  [[nodiscard]] servers::ServerList listForTab(int tab);
  // Memoised by the identity of the list.
  [[nodiscard]] const std::vector<servers::Server>& favourites(const servers::ServerList& servers);

  [[nodiscard]] int selectedTab() const { return _selectedTab; }
  void selectTab(int tab);
  [[nodiscard]] QString searchQuery() const { return _searchQuery; }
  void setSearchQuery(const QString& query);
  [[nodiscard]] double collapseOffset() const { return _collapseOffset; }
  [[nodiscard]] double collapseRange() const;
  // The desktop wheel mapping, dy in logical pixels (down positive). Each call restarts the
  // wait after which a half-collapsed header settles to the nearer end.
  void applyWheel(double dy);
  [[nodiscard]] bool isSettling() const { return _settleController.isAnimating(); }
  [[nodiscard]] ServerScrollController* scrollController(int tab) const { return _scrollControllers[tab]; }
  [[nodiscard]] bool isDesktopBranch() const { return _desktop; }
  [[nodiscard]] int favouritesComputations() const { return _favouritesComputations; }

  [[nodiscard]] MobileServerListPage* page(int tab) const { return _pages[tab]; }
  [[nodiscard]] CollapsingServerHeader* header() const { return _header; }
  [[nodiscard]] DesktopServerGrid* grid() const { return _grid; }
  [[nodiscard]] ServersSearchField* searchField() const { return _search; }
  [[nodiscard]] QWidget* filterTabs() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void _ensure();
  void _handleWheel(QWheelEvent* event);
  void _watchWheel(QObject* object);
  void _build();
  void _clearBranch();
  void _buildMobile();
  void _buildDesktop();
  void _layout();
  void _layoutMobile();
  void _layoutDesktop();
  void _refreshLists();
  void _refreshHeader();
  void _connectToServer(const servers::Server& server);
  void _disconnectVpn();
  void _settle();
  void _setCollapseOffset(double offset);
  [[nodiscard]] bool _active() const;

  std::shared_ptr<ServersScreenPort> _port;
  anim::FrameScheduler& _scheduler;
  time::Clock& _clock;
  bool _built = false;
  bool _desktop = false;
  ui::ResponsiveScale _scale{393, 852};

  int _selectedTab = 0;
  QString _searchQuery;
  servers::ServerList _favouritesSource;
  std::vector<servers::Server> _favouritesCache;
  int _favouritesComputations = 0;
  std::array<ServerScrollController*, 3> _scrollControllers{};
  double _collapseOffset = 0;
  time::TimerHandle _settleTimer;
  anim::AnimationController _settleController;
  async::Subscription _settleTicks;
  double _settleFrom = 0;
  bool _settleToCollapsed = false;

  QPointer<ServersSearchField> _search;
  QPointer<ServersFilterTabs> _tabs;
  std::array<QPointer<MobileServerListPage>, 3> _pages{};
  QPointer<CollapsingServerHeader> _header;
  QPointer<DesktopTabFilters> _desktopTabs;
  QPointer<DesktopServerGrid> _grid;
  async::Subscription _serverStates;
  async::Subscription _vpnStates;
};

}  // namespace zelk::screens
