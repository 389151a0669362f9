/*
 * Wraps each child in a full-size TickerScope and switches visibility and tickers together, so a
 * child off stage keeps its state but neither paints nor animates.
 */
#include "foundation/view/offstage_stack.h"

namespace zelk::view {

OffstageStack::OffstageStack(QWidget* parent) : QWidget(parent) {}

int OffstageStack::addChild(QWidget* child) {
  auto* slot = new TickerScope(child, this);
  slot->setGeometry(rect());
  slot->setTickersEnabled(false);
  slot->hide();
  _slots.push_back(slot);
  return count() - 1;
}

QWidget* OffstageStack::child(int index) const {
  return index >= 0 && index < count() ? _slots[static_cast<std::size_t>(index)]->child() : nullptr;
}

TickerScope* OffstageStack::slot(int index) const {
  return index >= 0 && index < count() ? _slots[static_cast<std::size_t>(index)] : nullptr;
}

void OffstageStack::setOnstage(const QList<int>& indices) {
  _onstage = indices;
  for (int i = 0; i < count(); ++i) {
    auto* slot = _slots[static_cast<std::size_t>(i)];
    const bool onstage = indices.contains(i);
    slot->setTickersEnabled(onstage);
    slot->setVisible(onstage);
    // Undoes any sliding done through slot(), so the child is in place when it next comes on
    // stage.
    if (!onstage) {
      slot->move(0, 0);
    }
  }
  // Raising in list order leaves the last index on top; slot() gives null for an index out of
  // range, which is skipped.
  for (int index : indices) {
    if (auto* s = slot(index)) {
      s->raise();
    }
  }
}

bool OffstageStack::isOnstage(int index) const { return _onstage.contains(index); }

void OffstageStack::resizeEvent(QResizeEvent*) {
  for (auto* slot : _slots) {
    slot->resize(size());
  }
}

}  // namespace zelk::view
