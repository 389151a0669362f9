/*
 * Lays out, scrolls and paints a lazy list of server cards, and turns mouse input into callbacks.
 * Data enters through setData, which recomputes the content height, updates the surviving cards
 * and lets _syncRows create or drop cards for the visible range. Scrolling, dragging and card
 * animations all end in _invalidate, whose generation number tells the cached layer to draw again.
 * Row tops are in content coordinates; rowRect turns them into widget coordinates with the scroll
 * offset and the pull, and both painting and hit tests use it.
 */
#include "app/screens/servers/servers_mobile_lists.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/servers/servers_screen_port.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/painter_state.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace zelk::screens {

using namespace std::chrono_literals;
using D = MobileListDesign;

// Selecting and going to the home tab happen in every state; the switch event is sent only when
// connected.
void handleServerTap(ServersScreenPort& port, const QWidget* context, const servers::Server& server) {
  // The state before the selection, as the tap found it.
  const vpn::VpnState state = port.vpnState();
  port.addServerEvent(servers::SelectServer{server});
  // The pointer refers to the local state, so it stays valid after the selection event, and the
  // switch keeps the Tor choice of the running connection.
  if (const auto* connected = std::get_if<vpn::VpnConnected>(&state)) {
    port.addVpnEvent(vpn::SwitchServer{server, port.accessCode(), connected->useTor});
  }
  port.showTab(context, app::MainShellNavigator::kHomeTab);
}

MobileServerListPage::MobileServerListPage(Kind kind, Callbacks callbacks, QWidget* parent,
                                           anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _kind(kind),
      _callbacks(std::move(callbacks)),
      _scheduler(scheduler),
      _pullBack(200ms, scheduler) {
  // The page does not fill its whole area, so Qt must still paint what lies beneath the faded and
  // empty parts.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  _pullValues = _pullBack.addListener([this](double v) {
    // The pull shrinks from its value at release to zero: from 80, an eased value of 0.75 leaves
    // 20.
    _pull = _pullFrom * (1.0 - anim::curves::easeOutCubic().transform(v));
    _invalidate();
  });
  // The texts change with the language, and the layer with them.
  connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, [this] { _invalidate(); });
}

MobileServerListPage::~MobileServerListPage() = default;

int MobileServerListPage::_recentCount() const {
  // The all page puts at most its first three servers in the recent section and the rest under the
  // all title, so no position appears in both. On the favourites page the one section holds the
  // whole list.
  return _kind == Kind::All ? std::min<int>(D::kRecent, static_cast<int>(_list.size()))
                            : static_cast<int>(_list.size());
}

double MobileServerListPage::recentTitleTop() const { return _list.empty() ? -1 : D::kTopGap * _scale.scaleFactor(); }

double MobileServerListPage::allTitleTop() const {
  if (_list.empty() || _kind != Kind::All) {
    return -1;
  }
  const double sf = _scale.scaleFactor();
  // At scale factor 1, with rows 64 apart and ten servers, this is 60 + 3 * 64 + 25 = 277.
  return (D::kTopGap + D::kTitleSize + D::kTitleGap) * sf + _recentCount() * _extent + D::kSectionGap * sf;
}

double MobileServerListPage::_rowTop(int position) const {
  const double sf = _scale.scaleFactor();
  const double firstRows = (D::kTopGap + D::kTitleSize + D::kTitleGap) * sf;
  const int recent = _recentCount();
  if (position < recent) {
    return firstRows + position * _extent;
  }
  // Reached only on the all page, since the favourites page counts every valid position as recent.
  // Continuing the ten-server example, row 3 starts at 277 + 29 = 306.
  return allTitleTop() + (D::kTitleSize + D::kTitleGap) * sf + (position - recent) * _extent;
}

void MobileServerListPage::setData(const ui::ResponsiveScale& scale, const servers::ServerState& state,
                                   std::vector<servers::Server> list, double horizontalPadding, double itemExtent) {
  // Scale, list and row extent must be stored before any height is computed, because _rowTop and
  // allTitleTop read them.
  _scale = scale;
  _list = std::move(list);
  // With nothing selected the optional stays empty and compares unequal to every server id, so no
  // card is marked.
  _selectedId = state.selectedServer() ? std::optional(state.selectedServer()->id) : std::nullopt;
  _padding = horizontalPadding;
  _extent = itemExtent;
  const double sf = _scale.scaleFactor();
  if (_list.empty()) {
    _contentHeight = 0;
    _cards.clear();
  } else {
    const int n = static_cast<int>(_list.size());
    _contentHeight = _rowTop(n - 1) + _extent + D::kEndGap * sf;
    // With two servers the all title starts at 213 and the content ends at 422. Measuring from the
    // last row would give 368 and cut the end gap short.
    if (_kind == Kind::All && n <= D::kRecent) {
      // The all title stands with no rows under it.
      _contentHeight = allTitleTop() + (D::kTitleSize + D::kTitleGap + D::kEndGap) * sf;
    }
  }
  // Positions past the new end lose their state; the rest serve whichever server is there now.
  for (auto it = _cards.begin(); it != _cards.end();) {
    if (it->first >= static_cast<int>(_list.size())) {
      it = _cards.erase(it);
    } else {
      // Surviving cards are updated here because _syncRows creates missing cards but leaves
      // existing ones as they are.
      const auto& server = _list[it->first];
      it->second->update(server, _selectedId == server.id);
      ++it;
    }
  }
  // A shorter list can leave the old offset past its end, so it is clamped before the visible rows
  // are worked out from it.
  _offset = std::clamp(_offset, 0.0, maxScrollOffset());
  _syncRows();
  _invalidate();
}

void MobileServerListPage::setTabGeometry(double tabHeight, double topInTab) {
  _tabHeight = tabHeight;
  _topInTab = topInTab;
  _invalidate();
}

QRectF MobileServerListPage::rowRect(int position) const {
  const double sf = _scale.scaleFactor();
  // The height is that of the card, not the row extent, so the gap between two cards belongs to
  // neither and a tap there does nothing.
  return {_padding, _rowTop(position) - _offset + _pull, width() - 2 * _padding, ServerCardDesign::kHeight * sf};
}

QRectF MobileServerListPage::starRect(int position) const {
  const QRectF row = rowRect(position);
  return ServerCard::starBox(row.size(), _scale.scaleFactor()).translated(row.topLeft());
}

// Content shorter than the page gives zero, which keeps the range passed to std::clamp valid.
double MobileServerListPage::maxScrollOffset() const { return std::max(0.0, _contentHeight - height()); }

void MobileServerListPage::jumpTo(double offset) {
  const double clamped = std::clamp(offset, 0.0, maxScrollOffset());
  if (clamped != _offset) {
    _offset = clamped;
    _syncRows();
    _invalidate();
  }
}

// A page 300 high needs a pull of 75, and from 400 upwards it stays at 100. Counting the height as
// at least 1 keeps the result above zero, as the refresh arc divides by it.
double MobileServerListPage::refreshThreshold() const { return std::min(100.0, 0.25 * std::max(1, height())); }

std::vector<int> MobileServerListPage::liveRows() const {
  std::vector<int> rows;
  for (const auto& [position, card] : _cards) {
    rows.push_back(position);
  }
  return rows;
}

// The page keeps ownership; the pointer lasts only until the row leaves the live range or the list
// shrinks below it.
const ServerCard* MobileServerListPage::card(int position) const {
  const auto it = _cards.find(position);
  return it == _cards.end() ? nullptr : it->second.get();
}

// Brings the live cards in line with the viewport. It must run after each change of offset, pull,
// height or list, since painting and hit tests look only at the cards held here. The row extent is
// a divisor and must be above zero.
void MobileServerListPage::_syncRows() {
  if (_list.empty()) {
    _cards.clear();
    return;
  }
  const double sf = _scale.scaleFactor();
  const double top = _offset - _pull;
  const double bottom = top + height();
  const double cardHeight = ServerCardDesign::kHeight * sf;
  const int n = static_cast<int>(_list.size());
  const int recent = _recentCount();
  std::vector<std::pair<int, int>> ranges;
  auto rangeOf = [&](int first, int count, double sectionTop) {
    if (count <= 0) {
      return;
    }
    // The rounding keeps up to one row more than is seen. With the section at 60, cards 49 high,
    // rows 64 apart and a top of 300, the quotient is 2.98, so row 2 is kept although it ends at
    // 237.
    const int from = std::max(0, static_cast<int>(std::floor((top - sectionTop - cardHeight) / _extent)));
    // A section wholly below the viewport gives a negative end here, and the check that follows
    // then adds no range.
    const int to = std::min(count - 1, static_cast<int>(std::floor((bottom - sectionTop) / _extent)));
    if (from <= to) {
      ranges.emplace_back(first + from, first + to);
    }
  };
  rangeOf(0, recent, _rowTop(0));
  // The second section exists only when servers are left over after the recent ones.
  if (n > recent) {
    rangeOf(recent, n - recent, _rowTop(recent));
  }
  auto visible = [&](int p) {
    for (const auto& [a, b] : ranges) {
      if (p >= a && p <= b) {
        return true;
      }
    }
    return false;
  };
  for (auto it = _cards.begin(); it != _cards.end();) {
    // Erasing returns the next iterator, so the walk goes on without touching the removed entry.
    it = visible(it->first) ? std::next(it) : _cards.erase(it);
  }
  for (const auto& [a, b] : ranges) {
    for (int p = a; p <= b; ++p) {
      // Cards already live are kept, so their running animations continue while the list scrolls.
      if (!_cards.contains(p)) {
        const auto& server = _list[p];
        _cards.emplace(p, std::make_unique<ServerCard>(
                              server, _selectedId == server.id, [this] { _invalidate(); }, _scheduler));
      }
    }
  }
}

void MobileServerListPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A taller page has a smaller largest offset, so growing the window may move the list back.
  _offset = std::clamp(_offset, 0.0, maxScrollOffset());
  _syncRows();
}

void MobileServerListPage::_invalidate() {
  // The number is the layer's key. Several calls before the next paint cost one drawing, because
  // update only schedules it.
  ++_generation;
  update();
}

void MobileServerListPage::paintEvent(QPaintEvent* event) {
  // Drawn at the list's own changes only: the animated background beneath repaints the list
  // with every move of its glow, and those frames copy the layer.
  // Hidden, the list keeps neither it nor its rows' pictures.
  QPainter painter(this);
  // The mask comes after the content because it works on the alpha of what is already in the
  // layer.
  _layer.draw(painter, event->region(), size(), _generation, [this](QPainter& layer) {
    layer.setRenderHint(QPainter::Antialiasing);
    layer.setRenderHint(QPainter::TextAntialiasing);
    _paintContent(layer);
    _paintMask(layer);
  });
}

void MobileServerListPage::_paintContent(QPainter& painter) {
  const double sf = _scale.scaleFactor();
  if (_list.empty()) {
    const bool favourites = _kind == Kind::Favourites;
    const QString text =
        i18n::tr(favourites ? QStringLiteral("v2.empty.no_favorites") : QStringLiteral("v2.empty.no_servers_found"));
    const ui::TextBlock block(
        text, {ui::ZelkFonts::kRaleway, D::kEmptyTextSize * sf, 600, 1.5, QColor::fromRgba(D::kEmptyColour)}, width(),
        Qt::AlignHCenter, painter.device());
    // The favourites text hangs 80 below the top; the other is centred with an 80 top margin.
    const double top = favourites ? D::kEmptyTop * sf : (height() - block.height() + D::kEmptyTop * sf) / 2;
    block.paint(painter, QPointF(0, top));
    return;
  }
  const double shift = _pull - _offset;
  const ui::TextStyle titleStyle{ui::ZelkFonts::kRaleway, D::kTitleSize * sf, 700, 1.0,
                                 QColor::fromRgba(D::kTitleColour)};
  auto title = [&](const QString& key, double top) {
    // Titles wholly outside the page are skipped before any text is laid out.
    if (top + shift > height() || top + shift + D::kTitleSize * sf < 0) {
      return;
    }
    ui::TextBlock(i18n::tr(key), titleStyle, width() - 2 * _padding, Qt::AlignLeft, painter.device())
        .paint(painter, QPointF(_padding, top + shift));
  };
  title(
      _kind == Kind::All ? QStringLiteral("v2.section.recent_servers") : QStringLiteral("v2.section.favorite_servers"),
      recentTitleTop());
  if (_kind == Kind::All) {
    title(QStringLiteral("v2.section.all_servers"), allTitleTop());
  }
  for (const auto& [position, card] : _cards) {
    card->paint(painter, rowRect(position), _scale);
  }
  if (_pull > 0 || _pullBack.isAnimating()) {
    // The refresh indicator comes down with the pull; its arc fills towards the threshold.
    const double size = 40;
    // The circle starts just above the page and follows the pull: at 60 its top is at 16. With a
    // threshold of 100 it stops at 106 however far the pull goes.
    const double y = std::min(_pull, refreshThreshold() * 1.5) - size - 4;
    const QRectF circle(width() / 2.0 - size / 2, y, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF1E1E1E));
    painter.drawEllipse(circle);
    const double progress = std::min(1.0, _pull / refreshThreshold());
    painter.setPen(QPen(Qt::white, D::kRefreshStroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, with negative spans running clockwise. From the
    // top, a pull of 60 against a threshold of 100 draws 180 degrees; the full arc is 300.
    painter.drawArc(circle.adjusted(10, 10, -10, -10), 90 * 16, static_cast<int>(-progress * 300 * 16));
  }
}

void MobileServerListPage::_paintMask(QPainter& painter) {
  const double sf = _scale.scaleFactor();
  const double h = height();
  // The gradient stops are divided by the height, so a page without height must leave here.
  if (h <= 0) {
    return;
  }
  // Rows come in under the tabs over 25 sf, and the tab fades out between 72 % and 87 % of
  // its height; both as one alpha ramp over this page.
  const double fadeIn = D::kTopFade * sf;
  const double tabH = _tabHeight > 0 ? _tabHeight : h;
  // The fade is defined on the whole tab and moved into page coordinates. For a tab 800 high with
  // the page starting at 100, it runs from 476 to 596.
  const double fadeFrom = D::kStackFadeFrom * tabH - _topInTab;
  const double fadeTo = D::kStackFadeTo * tabH - _topInTab;
  QLinearGradient gradient(0, 0, 0, h);
  auto at = [&](double y, double alpha) {
    gradient.setColorAt(std::clamp(y / h, 0.0, 1.0), QColor(255, 255, 255, alpha));
  };
  at(0, 0);
  // The min and max keep the stops in order when a low page makes the two bands meet.
  at(std::min(fadeIn, std::max(0.0, fadeFrom)), 255);
  at(std::max(fadeFrom, fadeIn), 255);
  at(std::max(fadeTo, fadeIn + 1), 0);
  at(h, fadeTo < h ? 0 : 255);
  // DestinationIn keeps the existing pixels and multiplies them by the gradient's alpha, so its
  // white never shows.
  paint::ScopedCompositionMode mode(painter, QPainter::CompositionMode_DestinationIn);
  // The opaque middle changes nothing; only the two bands are worked.
  painter.fillRect(QRectF(0, 0, width(), std::min(h, fadeIn)), gradient);
  if (fadeFrom < h) {
    painter.fillRect(QRectF(0, std::max(0.0, fadeFrom), width(), h - std::max(0.0, fadeFrom)), gradient);
  }
}

void MobileServerListPage::wheelEvent(QWheelEvent* event) {
  const double dy =
      !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y() / 120.0 * D::kWheelNotch;
  // jumpTo clamps, so the wheel stops at the top and cannot start a pull.
  jumpTo(_offset + dy);
  event->accept();
}

std::optional<int> MobileServerListPage::_rowAt(const QPointF& point) const {
  for (const auto& [position, card] : _cards) {
    if (rowRect(position).contains(point)) {
      return position;
    }
  }
  return std::nullopt;
}

void MobileServerListPage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  _pressed = true;
  _dragging = false;
  _pressPos = event->position();
  _pressOffset = _offset;
  // A pull-back still running would keep writing _pull while the drag sets it too.
  _pullBack.stop();
  event->accept();
}

void MobileServerListPage::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressed) {
    return;
  }
  const double dy = event->position().y() - _pressPos.y();
  // Small movements still count as a tap. Once the distance is passed the gesture remains a drag,
  // even if the pointer returns to where it started.
  if (!_dragging && std::abs(dy) < QApplication::startDragDistance()) {
    return;
  }
  _dragging = true;
  if (_list.empty()) {
    // An empty list has nothing to pull.
    return;
  }
  // Measured from the offset at the press, not step by step. From an offset of 30, dragging down
  // 110 gives -80: the list stands at the top with a pull of 40, as only half the excess counts.
  const double wanted = _pressOffset - dy;
  if (wanted < 0) {
    _offset = 0;
    _pull = -wanted * 0.5;
  } else {
    _pull = 0;
    _offset = std::min(wanted, maxScrollOffset());
  }
  _syncRows();
  _invalidate();
}

void MobileServerListPage::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressed || event->button() != Qt::LeftButton) {
    return;
  }
  _pressed = false;
  // A drag ends here whatever lies under the pointer, so scrolling does not select a server.
  if (_dragging) {
    _dragging = false;
    if (_pull > 0) {
      if (_pull >= refreshThreshold() && _callbacks.onRefresh) {
        // Done at once: the rows change when the new list arrives.
        _callbacks.onRefresh();
      }
      // The list slides back from the current pull whether or not a refresh was asked for.
      _pullFrom = _pull;
      _pullBack.forward(0.0);
    }
    return;
  }
  const auto position = _rowAt(event->position());
  if (!position) {
    return;
  }
  // Copied, because a callback may lead to setData, which replaces the list while the server is
  // still in use.
  const auto server = _list[*position];
  // The star lies inside its row, so it must be tested before the row tap.
  if (starRect(*position).contains(event->position())) {
    // _rowAt finds only live rows, so this lookup meets an existing card and inserts nothing.
    if (auto* card = _cards[*position].get()) {
      card->onStarTap();
    }
    if (_callbacks.onToggleFavourite) {
      _callbacks.onToggleFavourite(server);
    }
    return;
  }
  if (_callbacks.onRowTap) {
    _callbacks.onRowTap(server);
  }
}

}  // namespace zelk::screens
