#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/features/servers/server_bloc.h"
#include "app/screens/servers/servers_card.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::screens {

class ServersScreenPort;

struct MobileListDesign {
  static constexpr double kTopGap = 31;
  static constexpr double kTitleSize = 13;  // line height 1.0
  static constexpr QRgb kTitleColour = 0xFFC1C1C1;
  static constexpr double kTitleGap = 16;
  static constexpr double kSectionGap = 25;
  static constexpr double kEndGap = 180;
  static constexpr int kRecent = 3;
  static constexpr double kEmptyTextSize = 12.9455;
  static constexpr QRgb kEmptyColour = 0xFF6B6B6B;
  static constexpr double kEmptyTop = 80;
  static constexpr double kTopFade = 25;  // rows fade in under the filter tabs
  static constexpr double kStackFadeFrom = 0.72;
  static constexpr double kStackFadeTo = 0.87;
  static constexpr double kRefreshStroke = 2.5;
  static constexpr double kWheelNotch = 60;  // logical pixels per 120 units of angle
};

// A tap on a row: selects the server, switches the live tunnel to it when connected, and
// opens the home tab when the list lies in the shell.
void handleServerTap(ServersScreenPort& port, const QWidget* context, const servers::Server& server);

// One of the phone and tablet list pages: the all page (recent and all sections) or the
// favourites page. Lazy: only the rows in view have a row state and are painted; a row's
// state belongs to its position. Scrolls by wheel and by mouse drag; pulled down past the
// top and released, it asks for a reload.
class MobileServerListPage : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { All, Favourites };

  struct Callbacks {
    std::function<void(const servers::Server&)> onRowTap;
    std::function<void(const servers::Server&)> onToggleFavourite;
    std::function<void()> onRefresh;
  };

  MobileServerListPage(Kind kind, Callbacks callbacks, QWidget* parent = nullptr,
                       anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~MobileServerListPage() override;

  void setData(const ui::ResponsiveScale& scale, const servers::ServerState& state, std::vector<servers::Server> list,
               double horizontalPadding, double itemExtent);
  // Where the page sits in the whole tab, for the tab's fade at its bottom.
  void setTabGeometry(double tabHeight, double topInTab);

  [[nodiscard]] Kind kind() const { return _kind; }
  [[nodiscard]] int rowCount() const { return static_cast<int>(_list.size()); }
  [[nodiscard]] bool isEmptyMessageShown() const { return _list.empty(); }
  // The card of row `position` in widget coordinates (49 sf high, unscaled).
  [[nodiscard]] QRectF rowRect(int position) const;
  [[nodiscard]] QRectF starRect(int position) const;
  // Section titles' tops in content coordinates; -1 when absent.
  [[nodiscard]] double recentTitleTop() const;
  [[nodiscard]] double allTitleTop() const;
  [[nodiscard]] double contentHeight() const { return _contentHeight; }
  [[nodiscard]] double scrollOffset() const { return _offset; }
  [[nodiscard]] double maxScrollOffset() const;
  void jumpTo(double offset);
  [[nodiscard]] double pullDistance() const { return _pull; }
  [[nodiscard]] double refreshThreshold() const;
  // Positions that have a live row state now.
  [[nodiscard]] std::vector<int> liveRows() const;
  [[nodiscard]] const ServerCard* card(int position) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  [[nodiscard]] double _rowTop(int position) const;
  [[nodiscard]] int _recentCount() const;
  [[nodiscard]] std::optional<int> _rowAt(const QPointF& point) const;
  void _syncRows();
  // Marks the layer stale and repaints: every change of what the list shows goes here.
  void _invalidate();
  void _paintContent(QPainter& painter);
  void _paintMask(QPainter& painter);

  Kind _kind;
  Callbacks _callbacks;
  anim::FrameScheduler& _scheduler;
  ui::ResponsiveScale _scale{393, 852};
  std::vector<servers::Server> _list;
  std::optional<QString> _selectedId;
  double _padding = 0;
  double _extent = 64;
  double _contentHeight = 0;
  double _offset = 0;
  double _tabHeight = 0;
  double _topInTab = 0;
  std::map<int, std::unique_ptr<ServerCard>> _cards;
  // The rows with the mask, by the generation of what the list shows.
  paint::CachedPicture<quint64> _layer;
  quint64 _generation = 0;

  // Mouse drag and pull to refresh.
  bool _pressed = false;
  bool _dragging = false;
  QPointF _pressPos;
  double _pressOffset = 0;
  double _pull = 0;
  anim::AnimationController _pullBack;
  double _pullFrom = 0;
  async::Subscription _pullValues;
};

class MobileAllServersPage final : public MobileServerListPage {
 public:
  explicit MobileAllServersPage(Callbacks callbacks, QWidget* parent = nullptr,
                                anim::FrameScheduler& scheduler = anim::FrameScheduler::global())
      : MobileServerListPage(Kind::All, std::move(callbacks), parent, scheduler) {}
};

class MobileFavouritesPage final : public MobileServerListPage {
 public:
  explicit MobileFavouritesPage(Callbacks callbacks, QWidget* parent = nullptr,
                                anim::FrameScheduler& scheduler = anim::FrameScheduler::global())
      : MobileServerListPage(Kind::Favourites, std::move(callbacks), parent, scheduler) {}
};

}  // namespace zelk::screens
