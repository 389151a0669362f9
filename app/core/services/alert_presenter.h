#pragma once

#include "app/core/services/alert_type.h"

#include <QString>

#include <functional>

namespace zelk::app {

// The overlay that draws alert cards on top of a window. The alert service decides
// when cards come and go; the presenter only shows and removes them.
class AlertPresenter {
 public:
  using EntryId = int;

  enum class DismissResult {
    dismissing,   // the card runs its exit animation and then calls its on-dismiss action
    unavailable,  // the card's state is gone: the service removes the entry at once
    failed,       // the request failed: the service removes the entry at once
  };

  virtual ~AlertPresenter() = default;

  // Inserts a card on top of everything. A tap on the card runs its exit animation and
  // then calls onDismiss, unless the entry was removed meanwhile.
  [[nodiscard]] virtual EntryId insert(AlertType type, const QString& message, std::function<void()> onDismiss) = 0;

  // Removes the entry at once, without an exit animation.
  virtual void remove(EntryId entry) = 0;

  // Asks the entry's card to run its exit animation.
  [[nodiscard]] virtual DismissResult requestDismiss(EntryId entry) = 0;
};

}  // namespace zelk::app
