#pragma once

#include "foundation/animation/ticker.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace zelk::view {

// Shows one child over its whole area and switches the tickers of that subtree
// on and off: a tab kept alive out of sight keeps its state but runs no
// animation. The switch nests in the scopes above it.
class TickerScope : public QWidget {
  Q_OBJECT

 public:
  explicit TickerScope(QWidget* child = nullptr, QWidget* parent = nullptr);

  // Takes ownership; a previous child is deleted later.
  void setChild(QWidget* child);
  [[nodiscard]] QWidget* child() const { return _child; }

  void setTickersEnabled(bool enabled);
  [[nodiscard]] bool tickersEnabled() const;
  [[nodiscard]] const std::shared_ptr<anim::TickerMode>& tickerMode() const { return _mode; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> _child;
  std::shared_ptr<anim::TickerMode> _mode;
};

}  // namespace zelk::view
