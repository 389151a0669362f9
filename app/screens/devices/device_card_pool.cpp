/*
 * Keeps a list of card widgets as long as the list of slots, reusing those it has and adding or
 * deleting at the end. The cards are children of the content widget, and _cards holds plain
 * pointers to them in slot order. Their handlers call back into the pool, so it must still exist
 * when a tap or a delayed action arrives.
 */
#include "app/screens/devices/device_card_pool.h"

#include <QPointer>

namespace zelk::screens {

DeviceCardPool::DeviceCardPool(const DeviceCardDesign& design, QWidget* content, PendingAction& pending,
                               Actions actions)
    : _design(design), _content(content), _pending(pending), _actions(std::move(actions)) {}

QScrollArea* DeviceCardPool::makeArea(QWidget* parent, const QString& objectName) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(objectName);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  area->setWidget(content);
  // setWidget() fills the content's background.
  content->setAutoFillBackground(false);
  area->setWidgetResizable(false);
  return area;
}

void DeviceCardPool::show(const QList<std::optional<devices::Device>>& entries) {
  while (_cards.size() > static_cast<std::size_t>(entries.size())) {
    delete _cards.back();
    _cards.pop_back();
  }
  while (_cards.size() < static_cast<std::size_t>(entries.size())) {
    auto* card = new DeviceCard(_design, _content);
    card->setTapHandler([this] { return _pending.claim(); });
    QPointer<DeviceCard> guard(card);
    card->setAction([this, guard] {
      if (!guard) {
        return;
      }
      // Read when the action runs rather than captured, because show() can give a reused card
      // another slot.
      if (guard->slot()) {
        _actions.logOut(*guard->slot());
      } else {
        _actions.addDevice();
      }
    });
    // A child added to a parent that is already visible stays hidden until shown.
    card->show();
    _cards.push_back(card);
  }
  for (qsizetype i = 0; i < entries.size(); ++i) {
    _cards[static_cast<std::size_t>(i)]->setSlot(entries[i]);
  }
}

}  // namespace zelk::screens
