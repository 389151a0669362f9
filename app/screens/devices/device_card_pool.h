#pragma once

#include "app/features/devices/device.h"
#include "app/screens/devices/device_card.h"
#include "app/screens/common/pending_action.h"

#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zelk::screens {

// The cards of a devices view, one per slot, kept in step with the slots shown. A tap claims
// the view's pending action; an accepted tap on a device logs it out, on an empty slot adds one.
class DeviceCardPool {
 public:
  struct Actions {
    std::function<void(const devices::Device&)> logOut;
    std::function<void()> addDevice;  // runs with the view already claimed
  };

  DeviceCardPool(const DeviceCardDesign& design, QWidget* content, PendingAction& pending, Actions actions);

  // A scroll area for the cards without frame, bars or background, its content widget
  // (widget()) sized by its owner: the shell's background shows through both.
  [[nodiscard]] static QScrollArea* makeArea(QWidget* parent, const QString& objectName);

  // As many cards as slots, each showing its own; cards beyond them are deleted.
  void show(const QList<std::optional<devices::Device>>& entries);
  [[nodiscard]] const std::vector<DeviceCard*>& cards() const { return _cards; }

 private:
  const DeviceCardDesign& _design;
  QWidget* _content;
  PendingAction& _pending;
  Actions _actions;
  std::vector<DeviceCard*> _cards;
};

}  // namespace zelk::screens
