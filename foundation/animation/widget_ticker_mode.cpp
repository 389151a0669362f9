#include "foundation/animation/widget_ticker_mode.h"

#include <QObject>
#include <QWidget>

namespace zelk::anim {
namespace {

// Owned by the subtree's root widget, so the mode lives as long as the subtree.
class TickerModeHolder : public QObject {
 public:
  explicit TickerModeHolder(QWidget* root) : QObject(root), mode(std::make_shared<TickerMode>()) {
    setObjectName(QStringLiteral("zelk_ticker_mode"));
  }
  std::shared_ptr<TickerMode> mode;
};

TickerModeHolder* holderOf(const QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (child->objectName() == QLatin1String("zelk_ticker_mode")) {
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
  return (new TickerModeHolder(root))->mode;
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
