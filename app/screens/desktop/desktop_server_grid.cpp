#include "app/screens/desktop/desktop_server_grid.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/server_scroll_controller.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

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
}

DesktopServerGrid::~DesktopServerGrid() {
  if (_controller) {
    _controller->detach();
  }
}

void DesktopServerGrid::setData(const ui::ResponsiveScale& scale, std::vector<servers::Server> list, int selectedTab,
                                ServerScrollController* controller, std::optional<QString> selectedId, bool active) {
  _scale = scale;
  _list = std::move(list);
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
        update();
      });
    }
  }
  _attach();
  // Cards are keyed by server: a server that stays keeps its card's state.
  for (const auto& server : _list) {
    if (auto it = _cards.find(server.id); it != _cards.end()) {
      const bool selected = _selectedId == server.id;
      it.value()->update(server, selected, selected && _active);
    }
  }
  _syncCards();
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
    return;
  }
  const double sf = _scale.scaleFactor();
  const double pitch = cellSize().height() + G::kRowGap * sf;
  const double top = _offset() - G::kTopInset * sf;
  const int rows = (static_cast<int>(_list.size()) + G::kColumns - 1) / G::kColumns;
  const int firstRow = std::max(0, static_cast<int>(std::floor(top / pitch)));
  const int lastRow = std::min(rows - 1, static_cast<int>(std::floor((top + height()) / pitch)));
  QHash<QString, std::shared_ptr<DesktopServerGridCard>> kept;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 0; column < G::kColumns; ++column) {
      const int index = row * G::kColumns + column;
      if (index >= static_cast<int>(_list.size())) {
        break;
      }
      const auto& server = _list[index];
      auto existing = _cards.value(server.id);
      if (!existing) {
        const bool selected = _selectedId == server.id;
        existing = std::make_shared<DesktopServerGridCard>(
            server, selected, selected && _active, [this] { update(); }, _scheduler);
      }
      kept.insert(server.id, existing);
    }
  }
  _cards = std::move(kept);
}

void DesktopServerGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _attach();
  _syncCards();
}

void DesktopServerGrid::wheelEvent(QWheelEvent* event) {
  // The screen maps the wheel onto the header and this grid; taking it here too would move
  // the grid twice per notch.
  event->ignore();
}

void DesktopServerGrid::_paintContent(QPainter& p, const QRect& dirty) const {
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
  for (int i = 0; i < static_cast<int>(_list.size()); ++i) {
    const auto it = _cards.find(_list[i].id);
    if (it == _cards.end()) {
      continue;
    }
    const QRectF rect = cardRect(i);
    if (rect.adjusted(-40, -40, 40, 40).intersects(QRectF(dirty))) {
      it.value()->paint(p, rect, _scale);
    }
  }
}

void DesktopServerGrid::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  const double h = height();
  if (h <= 0) {
    return;
  }
  // The top vh(25) fades in and the bottom vh(141) fades out. Only those two bands go
  // through a layer for the mask; the middle is drawn straight into the window.
  const int top = static_cast<int>(std::ceil(std::min(h, _scale.vh(G::kTopFadeVh))));
  const int bottom = static_cast<int>(std::floor(std::max(static_cast<double>(top), h - _scale.vh(G::kBottomFadeVh))));
  const QRect dirty = event->rect();
  QPainter painter(this);
  const QRect middle = dirty.intersected(QRect(0, top, width(), bottom - top));
  if (!middle.isEmpty()) {
    paint::PainterSaver saver(painter);
    painter.setClipRect(middle);
    _paintContent(painter, middle);
  }
  QLinearGradient gradient(0, 0, 0, h);
  gradient.setColorAt(0, QColor(255, 255, 255, 0));
  gradient.setColorAt(top / h, Qt::white);
  gradient.setColorAt(bottom / h, Qt::white);
  gradient.setColorAt(1, QColor(255, 255, 255, 0));
  for (const QRect& band : {QRect(0, 0, width(), top), QRect(0, bottom, width(), height() - bottom)}) {
    const QRect area = dirty.intersected(band);
    if (area.isEmpty()) {
      continue;
    }
    const QSize pixels(std::ceil(width() * dpr), std::ceil(height() * dpr));
    if (_layer.size() != pixels) {
      _layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      _layer.setDevicePixelRatio(dpr);
    }
    {
      QPainter p(&_layer);
      p.setClipRect(area);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(area, Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      _paintContent(p, area);
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.fillRect(area, gradient);
    }
    painter.drawImage(area, _layer, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr));
  }
}

std::optional<int> DesktopServerGrid::_indexAt(const QPointF& point) const {
  for (int i = 0; i < static_cast<int>(_list.size()); ++i) {
    if (_cards.contains(_list[i].id) && cardRect(i).contains(point)) {
      return i;
    }
  }
  return std::nullopt;
}

void DesktopServerGrid::mousePressEvent(QMouseEvent* event) {
  _pressed = event->button() == Qt::LeftButton ? _indexAt(event->position()) : std::nullopt;
  event->accept();
}

void DesktopServerGrid::mouseReleaseEvent(QMouseEvent* event) {
  const auto pressed = std::exchange(_pressed, std::nullopt);
  if (!pressed || event->button() != Qt::LeftButton || _indexAt(event->position()) != pressed) {
    return;
  }
  const servers::Server server = _list[*pressed];
  auto card = _cards.value(server.id);
  if (!card) {
    return;
  }
  if (buttonRect(*pressed).contains(event->position())) {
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
  if (starRect(*pressed).contains(event->position())) {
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
