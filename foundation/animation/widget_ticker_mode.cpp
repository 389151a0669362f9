/*
 * Ties a ticker mode to a widget through a named child object, so a lookup walks up the parent
 * widgets and searches the children of each for that name. Installing a mode links it to the
 * nearest one above and relinks those below; an event filter repeats the upward link when the root
 * gets a new parent. The mode is shared, so it can outlive its widget while a ticker still holds
 * it.
 */
#include "foundation/animation/widget_ticker_mode.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace zelk::anim {
namespace {

constexpr auto kHolderName = "zelk_ticker_mode";

class TickerModeHolder;
TickerModeHolder* holderOf(const QWidget* widget);

// Owned by the subtree's root widget, so the mode lives as long as the subtree.
class TickerModeHolder : public QObject {
 public:
  explicit TickerModeHolder(QWidget* root) : QObject(root), mode(std::make_shared<TickerMode>()), _root(root) {
    setObjectName(QLatin1String(kHolderName));
    root->installEventFilter(this);
  }

  // Nests this mode in the nearest one above the root.
  void link() {
    TickerModeHolder* above = nullptr;
    for (const QWidget* w = _root->parentWidget(); w && !above; w = w->parentWidget()) {
      above = holderOf(w);
    }
    mode->setParent(above ? above->mode.get() : nullptr);
  }

  // Links this mode and every mode installed below it.
  void linkSubtree() {
    link();
    const auto below = _root->findChildren<QObject*>(QLatin1String(kHolderName));
    for (QObject* object : below) {
      // The recursive search also finds this holder, already linked above. Each other one looks
      // for its own nearest mode, so those under a closer holder stay with it.
      if (object != this) {
        static_cast<TickerModeHolder*>(object)->link();
      }
    }
  }

  std::shared_ptr<TickerMode> mode;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends ParentChange after the move, so link() already sees the new parent.
    if (watched == _root && event->type() == QEvent::ParentChange) {
      link();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* _root;
};

TickerModeHolder* holderOf(const QWidget* widget) {
  for (QObject* child : widget->children()) {
    // The name stands in for a type check: the cast is valid only while no other child object uses
    // it.
    if (child->objectName() == QLatin1String(kHolderName)) {
      return static_cast<TickerModeHolder*>(child);
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<TickerMode> installTickerMode(QWidget* root) {
  if (auto* holder = holderOf(root)) {
    return holder->mode;
  }
  auto* holder = new TickerModeHolder(root);
  holder->linkSubtree();
  return holder->mode;
}

std::shared_ptr<TickerMode> tickerModeFor(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* holder = holderOf(w)) {
      return holder->mode;
    }
  }
  return nullptr;
}

}  // namespace zelk::anim
