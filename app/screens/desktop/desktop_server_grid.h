#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/features/servers/server.h"
#include "app/screens/desktop/desktop_server_card.h"
#include "app/screens/servers/servers_filter_tabs.h"
#include "foundation/paint/cached_picture.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zelk::screens {

class ServerScrollController;

struct DesktopServerGridDesign {
  static constexpr int kColumns = 3;
  static constexpr int kRowsAhead = 1;  // rows made beyond each edge of the view
  static constexpr double kColumnGap = 15;
  static constexpr double kRowGap = 25;
  static constexpr double kTopInset = 16;
  static constexpr double kBottomInsetVh = 40;
  static constexpr double kTopFadeVh = 25;
  static constexpr double kBottomFadeVh = 141;
  static constexpr double kEmptySize = 18;
  static constexpr double kFavouritesEmptySize = 18.2;
  static constexpr double kFavouritesEmptyTopVh = 80;
  static constexpr QRgb kEmptyColour = 0xFF6B6B6B;
};

// The desktop tab bar: three 160 sf tabs, vh(40) high, no background of its own.
class DesktopTabFilters final : public FilterTabsBase {
  Q_OBJECT

 public:
  struct Design {
    static constexpr double kTabWidth = 160;
    static constexpr double kHeightVh = 40;
    static constexpr double kRadius = 49.2963;
    static constexpr double kLabelSize = 18.2;
  };

  DesktopTabFilters(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent = nullptr,
                    anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] QSizeF designSize() const;

 protected:
  [[nodiscard]] QRectF tabArea() const override;
  [[nodiscard]] double indicatorRadius() const override;
  [[nodiscard]] double labelSize() const override;
};

// The desktop grid: three columns of cards, built lazily (only the cards in view and one
// row beyond each edge have a state; only those in view are painted). It does not take the mouse wheel: the servers
// screen moves it through the tab's scroll controller.
class DesktopServerGrid final : public QWidget {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void(const servers::Server&)> onSelect;
    std::function<void(const servers::Server&)> onToggleFavourite;
    std::function<void(const servers::Server&)> onConnect;
    std::function<void(const servers::Server&)> onDisconnect;
  };

  DesktopServerGrid(Callbacks callbacks, QWidget* parent = nullptr,
                    anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~DesktopServerGrid() override;

  // The list is held as given, shared with whoever else holds it.
  void setData(const ui::ResponsiveScale& scale, servers::ServerList list, int selectedTab,
               ServerScrollController* controller, std::optional<QString> selectedId, bool active);

  [[nodiscard]] QSizeF cellSize() const;
  // Card i in widget coordinates at the current scroll offset.
  [[nodiscard]] QRectF cardRect(int index) const;
  [[nodiscard]] QRectF buttonRect(int index) const;
  [[nodiscard]] QRectF starRect(int index) const;
  [[nodiscard]] double contentHeight() const;
  [[nodiscard]] int count() const { return static_cast<int>(_list.size()); }
  [[nodiscard]] const DesktopServerGridCard* card(const QString& serverId) const;
  [[nodiscard]] int liveCards() const { return static_cast<int>(_cards.size()); }
  // The bytes of the pictures the cards hold, drawn or lent to draw into.
  [[nodiscard]] qint64 cardPictureBytes() const;
  // "favourites_empty", "no_servers" or "" while cards show.
  [[nodiscard]] QString emptyState() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  [[nodiscard]] double _offset() const;
  [[nodiscard]] std::optional<int> _indexAt(const QPointF& point) const;
  // A tap released at `at` on the card at `index`: its button, its star or the card itself.
  void _tapCard(int index, QPointF at);
  void _syncCards();
  void _schedulePrefetch();
  // Marks the layer stale and repaints: every change of what the grid shows goes here.
  void _invalidate();
  void _prefetchOne();
  void _paintContent(QPainter& painter, const QRectF& dirty) const;
  // The rows of device pixels the fades cover at the top and from the bottom on, at `dpr`.
  [[nodiscard]] std::pair<int, int> _fadeRows(qreal dpr) const;
  // What the faded bands are drawn from besides their pixels and ratio.
  struct BandKey {
    quint64 generation;
    QSize size;
    bool operator==(const BandKey&) const = default;
  };
  // The faded band of `rows` device rows from `firstRow` down, drawn at the grid's own changes
  // only, or null when it has none.
  [[nodiscard]] const QImage* _band(paint::CachedPicture<BandKey>& band, int firstRow, int rows, qreal dpr);
  // Whether the cards between the bands are all kept pictures, drawn onto the window as they are.
  [[nodiscard]] bool _drawsStraight() const;
  void _attach();

  Callbacks _callbacks;
  anim::FrameScheduler& _scheduler;
  ui::ResponsiveScale _scale{1440, 900};
  servers::ServerList _held;
  std::span<const servers::Server> _list;
  int _selectedTab = 0;
  QPointer<ServerScrollController> _controller;
  QMetaObject::Connection _controllerConnection;
  std::optional<QString> _selectedId;
  bool _active = false;
  QHash<QString, std::shared_ptr<DesktopServerGridCard>> _cards;
  int _firstMade = 0;
  int _lastMade = -1;
  // The list changed since the cards were last made.
  bool _cardsStale = true;
  bool _prefetchScheduled = false;
  // The faded bands at the top and the bottom, drawn at the grid's own changes only: the
  // animated background beneath repaints the grid with every move of its glow, and those frames
  // copy them. The rows between are the cards' own pictures, drawn straight onto the window.
  paint::CachedPicture<BandKey> _topBand{this};
  paint::CachedPicture<BandKey> _bottomBand{this};
  quint64 _generation = 0;
};

}  // namespace zelk::screens
