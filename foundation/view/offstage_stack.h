#pragma once

#include "foundation/view/ticker_scope.h"

#include <QList>
#include <QWidget>

#include <vector>

namespace zelk::view {

// Keeps its children alive in one place, each over the whole area; only the
// ones on stage are shown. An offstage child is hidden, so it paints nothing,
// and its tickers are muted, so it runs no animation; its state stays.
class OffstageStack : public QWidget {
  Q_OBJECT

 public:
  explicit OffstageStack(QWidget* parent = nullptr);

  // Takes ownership; the child starts offstage. Returns its index.
  int addChild(QWidget* child);
  [[nodiscard]] int count() const { return static_cast<int>(_slots.size()); }
  [[nodiscard]] QWidget* child(int index) const;
  // The child's holder: move it to slide the child.
  [[nodiscard]] TickerScope* slot(int index) const;

  // Puts these children on stage, the later drawn over the earlier; all others go offstage.
  void setOnstage(const QList<int>& indices);
  [[nodiscard]] bool isOnstage(int index) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<TickerScope*> _slots;
  QList<int> _onstage;
};

}  // namespace zelk::view
