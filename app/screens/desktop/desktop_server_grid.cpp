#include "app/screens/desktop/desktop_server_grid.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/servers/server_scroll_controller.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace zelk::screens {

using G = DesktopServerGridDesign;

DesktopTabFilters::DesktopTabFilters(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent,
                                     anim::FrameScheduler& scheduler)
    : FilterTabsBase(selectedIndex, std::move(onChanged), parent, scheduler) {
  setObjectName(QStringLiteral("desktop_tab_filters"));
}

QSizeF DesktopTabFilters::designSize() const {
  return {Design::kTabWidth * kTabCount * _scale.scaleFactor(), _scale.vh(Design::kHeightVh)};
}

QRectF DesktopTabFilters::tabArea() const { return QRectF(QPointF(0, 0), designSize()); }

double DesktopTabFilters::indicatorRadius() const { return Design::kRadius * _scale.scaleFactor(); }

double DesktopTabFilters::labelSize() const { return Design::kLabelSize * _scale.scaleFactor(); }

DesktopServerGrid::DesktopServerGrid(Callbacks callbacks, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _callbacks(std::move(callbacks)), _scheduler(scheduler) {
  setObjectName(QStringLiteral("desktop_server_grid"));
  // The texts change with the language, and the layer with them.
  connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] { _invalidate(); });
  // Every press is the grid's; a card taps when released on itself.
  new ui::TapHandler(this,
                     [this](QPointF at) {
                       const auto index = _indexAt(at);
                       return index ? *index : ui::TapHandler::kNoTarget;
                     },
                     {{}, [this](int index, QPointF at) { _tapCard(index, at); }, {}});
}

DesktopServerGrid::~DesktopServerGrid() {
  if (_controller) {
    _controller->detach();
  }
}

void DesktopServerGrid::setData(const ui::ResponsiveScale& scale, servers::ServerList list, int selectedTab,
                                ServerScrollController* controller, std::optional<QString> selectedId, bool active) {
  _scale = scale;
  _held = list ? std::move(list) : std::make_shared<const std::vector<servers::Server>>();
  _list = *_held;
  _selectedTab = selectedTab;
  _selectedId = std::move(selectedId);
  _active = active;
  if (controller != _controller) {
    if (_controller) {
      _controller->detach();
      disconnect(_controllerConnection);
    }
    _controller = controller;
    if (_controller) {
      _controllerConnection = connect(_controller, &ServerScrollController::offsetChanged, this, [this] {
        _syncCards();
        _invalidate();
      });
    }
  }
  _cardsStale = true;
  _attach();
  // Cards are keyed by server: a server that stays keeps its card's state.
  for (const auto& server : _list) {
    if (auto it = _cards.find(server.id); it != _cards.end()) {
      const bool selected = _selectedId == server.id;
      it.value()->update(server, selected, selected && _active);
    }
  }
  _syncCards();
  _invalidate();
}

void DesktopServerGrid::_invalidate() {
  ++_generation;
  update();
}

void DesktopServerGrid::_attach() {
  if (!_controller) {
    return;
  }
  if (_list.empty()) {
    _controller->detach();
    return;
  }
  _controller->attach(std::max(0.0, contentHeight() - height()));
}

QSizeF DesktopServerGrid::cellSize() const {
  const double sf = _scale.scaleFactor();
  const double w = (width() - (G::kColumns - 1) * G::kColumnGap * sf) / G::kColumns;
  return {w, w / DesktopServerCardDesign::kAspect};
}

double DesktopServerGrid::contentHeight() const {
  const double sf = _scale.scaleFactor();
  const int rows = (static_cast<int>(_list.size()) + G::kColumns - 1) / G::kColumns;
  if (rows == 0) {
    return 0;
  }
  return G::kTopInset * sf + rows * cellSize().height() + (rows - 1) * G::kRowGap * sf + _scale.vh(G::kBottomInsetVh);
}

double DesktopServerGrid::_offset() const { return _controller ? _controller->offset() : 0.0; }

QRectF DesktopServerGrid::cardRect(int index) const {
  const double sf = _scale.scaleFactor();
  const QSizeF cell = cellSize();
  const int row = index / G::kColumns;
  const int column = index % G::kColumns;
  return {column * (cell.width() + G::kColumnGap * sf),
          G::kTopInset * sf + row * (cell.height() + G::kRowGap * sf) - _offset(), cell.width(), cell.height()};
}

QRectF DesktopServerGrid::buttonRect(int index) const {
  return DesktopServerGridCard::buttonRect(cardRect(index), _scale.scaleFactor());
}

QRectF DesktopServerGrid::starRect(int index) const {
  return DesktopServerGridCard::starBox(cardRect(index), _scale.scaleFactor());
}

const DesktopServerGridCard* DesktopServerGrid::card(const QString& serverId) const {
  const auto it = _cards.find(serverId);
  return it == _cards.end() ? nullptr : it.value().get();
}

QString DesktopServerGrid::emptyState() const {
  if (!_list.empty()) {
    return {};
  }
  return _selectedTab == 1 ? QStringLiteral("favourites_empty") : QStringLiteral("no_servers");
}

void DesktopServerGrid::_syncCards() {
  if (_list.empty() || width() <= 0) {
    _cards.clear();
    _cardsStale = true;
    return;
  }
  const double sf = _scale.scaleFactor();
  const double pitch = cellSize().height() + G::kRowGap * sf;
  const double top = _offset() - G::kTopInset * sf;
  const int rows = (static_cast<int>(_list.size()) + G::kColumns - 1) / G::kColumns;
  // The rows in view and one more each way, whose pictures are drawn ahead while idle so
  // that a row scrolling in is only copied. Always as many rows as the most the view can
  // cut, so that a row leaves in the same step as one comes and hands it its pixels: no
  // pictures are kept beyond the cards that have a state.
  const int span = static_cast<int>(std::ceil(height() / pitch)) + 1 + 2 * G::kRowsAhead;
  const int first = static_cast<int>(std::floor(top / pitch)) - G::kRowsAhead;
  const int firstRow = std::max(0, first);
  const int lastRow = std::min(rows - 1, first + span - 1);
  const int end = std::min(static_cast<int>(_list.size()), (lastRow + 1) * G::kColumns);
  if (!_cardsStale && _firstMade == firstRow * G::kColumns && _lastMade == end - 1) {
    // Most wheel steps move within the same rows: nothing to make or let go.
    _schedulePrefetch();
    return;
  }
  _cardsStale = false;
  QHash<QString, std::shared_ptr<DesktopServerGridCard>> kept;
  kept.reserve(span * G::kColumns);
  for (int index = firstRow * G::kColumns; index < end; ++index) {
    if (auto existing = _cards.take(_list[index].id)) {
      kept.insert(_list[index].id, std::move(existing));
    }
  }
  // What is left has left the rows: its pixels go to the cards made now.
  QList<QImage> lent;
  for (const auto& gone : std::as_const(_cards)) {
    QImage pixels = gone->takePicture();
    if (!pixels.isNull()) {
      lent.append(std::move(pixels));
    }
  }
  _cards.clear();
  for (int index = firstRow * G::kColumns; index < end; ++index) {
    const auto& server = _list[index];
    if (kept.contains(server.id)) {
      continue;
    }
    const bool selected = _selectedId == server.id;
    auto made = std::make_shared<DesktopServerGridCard>(
        server, selected, selected && _active, [this] { _invalidate(); }, _scheduler);
    made->adoptPicture(lent.isEmpty() ? QImage() : lent.takeLast());
    kept.insert(server.id, std::move(made));
  }
  _cards = std::move(kept);
  _firstMade = firstRow * G::kColumns;
  _lastMade = end - 1;
  _schedulePrefetch();
}

qint64 DesktopServerGrid::cardPictureBytes() const {
  qint64 total = 0;
  for (const auto& card : _cards) {
    total += card->pictureBytes();
  }
  return total;
}

void DesktopServerGrid::_schedulePrefetch() {
  if (_prefetchScheduled || !isVisible()) {
    return;
  }
  _prefetchScheduled = true;
  QTimer::singleShot(0, this, [this] {
    _prefetchScheduled = false;
    _prefetchOne();
  });
}

void DesktopServerGrid::_prefetchOne() {
  if (!isVisible() || _list.empty()) {
    return;
  }
  // The pictures drawn ahead are the grid's, as the ones its paints draw.
  const paint::DrawingFor drawing(this);
  const QRectF view = rect();
  const QSizeF cell = cellSize();
  for (int i = _firstMade; i <= _lastMade && i < static_cast<int>(_list.size()); ++i) {
    if (cardRect(i).intersects(view)) {
      continue;
    }
    const auto it = _cards.constFind(_list[i].id);
    if (it != _cards.constEnd() && it.value()->prepare(cell, devicePixelRatioF(), _scale)) {
      // One card per turn of the event loop, so that no frame waits for a whole row.
      _schedulePrefetch();
      return;
    }
  }
}

void DesktopServerGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _attach();
  _syncCards();
  _invalidate();
}

void DesktopServerGrid::wheelEvent(QWheelEvent* event) {
  // The screen maps the wheel onto the header and this grid; taking it here too would move
  // the grid twice per notch.
  event->ignore();
}

void DesktopServerGrid::_paintContent(QPainter& p, const QRectF& dirty) const {
  const double sf = _scale.scaleFactor();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (_list.empty()) {
    const bool favourites = _selectedTab == 1;
    const ui::TextBlock block(
        i18n::tr(favourites ? QStringLiteral("v2.empty.no_favorites") : QStringLiteral("v2.empty.no_servers_found")),
        {ui::ZelkFonts::kRaleway, (favourites ? G::kFavouritesEmptySize : G::kEmptySize) * sf, 600, 1.5,
         QColor::fromRgba(G::kEmptyColour)},
        width(), Qt::AlignHCenter, p.device());
    block.paint(p, QPointF(0, favourites ? _scale.vh(G::kFavouritesEmptyTopVh) : (height() - block.height()) / 2));
    return;
  }
  for (int i = _firstMade; i <= _lastMade && i < static_cast<int>(_list.size()); ++i) {
    const auto it = _cards.find(_list[i].id);
    if (it == _cards.end()) {
      continue;
    }
    const QRectF rect = cardRect(i);
    if (rect.adjusted(-40, -40, 40, 40).intersects(dirty)) {
      it.value()->paint(p, rect, _scale);
    }
  }
}

std::pair<int, int> DesktopServerGrid::_fadeRows(qreal dpr) const {
  // The top vh(25) fades in and the bottom vh(141) fades out; the middle is left alone. On whole
  // device rows, so that the bands and the middle meet without a seam at any ratio.
  const double h = height();
  const double top = std::ceil(std::min(h, _scale.vh(G::kTopFadeVh)));
  const double bottom = std::floor(std::max(top, h - _scale.vh(G::kBottomFadeVh)));
  const int pixels = static_cast<int>(std::ceil(h * dpr));
  const int topRows = std::min(pixels, static_cast<int>(std::ceil(top * dpr)));
  return {topRows, std::max(topRows, std::min(pixels, static_cast<int>(std::floor(bottom * dpr))))};
}

const QImage* DesktopServerGrid::_band(paint::CachedPicture<BandKey>& band, int firstRow, int rows, qreal dpr) {
  if (rows <= 0) {
    band.clear();
    return nullptr;
  }
  const double h = height();
  const int top = static_cast<int>(std::ceil(std::min(h, _scale.vh(G::kTopFadeVh))));
  const int bottom = static_cast<int>(std::floor(std::max(static_cast<double>(top), h - _scale.vh(G::kBottomFadeVh))));
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), rows);
  return &band.picture({_generation, size()}, pixels, dpr, [&](QPainter& p) {
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(top / h, Qt::white);
    gradient.setColorAt(bottom / h, Qt::white);
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    // Widget coordinates: the band's first row lies at firstRow / dpr.
    p.translate(0, -firstRow / dpr);
    const QRectF area(0, firstRow / dpr, width(), rows / dpr);
    p.setClipRect(area);
    _paintContent(p, area);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(QRect(0, 0, width(), top), gradient);
    p.fillRect(QRect(0, bottom, width(), height() - bottom), gradient);
  });
}

void DesktopServerGrid::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  if (height() <= 0) {
    return;
  }
  // The cards' pictures drawn here, into the bands or straight, are the grid's: they go when it hides.
  const paint::DrawingFor drawing(this);
  const auto [topRows, bottomRow] = _fadeRows(dpr);
  const QImage* topBand = _band(_topBand, 0, topRows, dpr);
  const QImage* bottomBand =
      _band(_bottomBand, bottomRow, static_cast<int>(std::ceil(height() * dpr)) - bottomRow, dpr);
  QPainter painter(this);
  for (const QRect& dirty : event->region()) {
    painter.setClipRect(dirty);
    if (topBand) {
      painter.drawImage(QPointF(0, 0), *topBand);
    }
    if (bottomBand) {
      painter.drawImage(QPointF(0, bottomRow / dpr), *bottomBand);
    }
    const QRectF middle = QRectF(0, topRows / dpr, width(), (bottomRow - topRows) / dpr) & QRectF(dirty);
    if (middle.isEmpty()) {
      continue;
    }
    if (_drawsStraight()) {
      // Between the bands the cards' pictures draw themselves: they are what a layer would hold.
      painter.setClipRect(middle);
      _paintContent(painter, middle);
      continue;
    }
    // Text painted now (the empty list, a card in its animation) is drawn onto transparent, as
    // into the bands, and not onto the window, where Qt may smooth glyphs differently.
    const QRect area = middle.toAlignedRect();
    paint::Layer layer(QRectF(area), dpr);
    layer.painter().setClipRect(middle);
    _paintContent(layer.painter(), middle);
    painter.setClipRect(middle);
    painter.drawImage(QPointF(area.topLeft()), layer.image());
  }
}

bool DesktopServerGrid::_drawsStraight() const {
  if (_list.empty()) {
    return false;
  }
  for (int i = _firstMade; i <= _lastMade && i < static_cast<int>(_list.size()); ++i) {
    const auto it = _cards.find(_list[i].id);
    if (it != _cards.end() && it.value()->isAnimating()) {
      return false;
    }
  }
  return true;
}

void DesktopServerGrid::hideEvent(QHideEvent* event) {
  // The bands and the cards' pictures go with the grid's hide.
  QWidget::hideEvent(event);
}

std::optional<int> DesktopServerGrid::_indexAt(const QPointF& point) const {
  for (int i = _firstMade; i <= _lastMade && i < static_cast<int>(_list.size()); ++i) {
    if (_cards.contains(_list[i].id) && cardRect(i).contains(point)) {
      return i;
    }
  }
  return std::nullopt;
}

void DesktopServerGrid::_tapCard(int index, QPointF at) {
  const servers::Server server = _list[index];
  auto card = _cards.value(server.id);
  if (!card) {
    return;
  }
  if (buttonRect(index).contains(at)) {
    card->button().press();
    if (card->isConnected()) {
      if (_callbacks.onDisconnect) {
        _callbacks.onDisconnect(server);
      }
    } else {
      if (_callbacks.onSelect) {
        _callbacks.onSelect(server);
      }
      if (_callbacks.onConnect) {
        _callbacks.onConnect(server);
      }
    }
    return;
  }
  if (starRect(index).contains(at)) {
    card->onStarTap();
    if (_callbacks.onToggleFavourite) {
      _callbacks.onToggleFavourite(server);
    }
    return;
  }
  if (_callbacks.onSelect) {
    _callbacks.onSelect(server);
  }
}

}  // namespace zelk::screens
