#pragma once

#include <QString>

#include <optional>

namespace zelk::plans {

// One plan offered for sale, with its texts as shown.
struct SubscriptionPlan {
  QString id;
  QString title;
  QString price;
  QString period;
  QString yearlyTotal;
  std::optional<QString> savings;
  bool isHighlighted = false;

  bool operator==(const SubscriptionPlan&) const = default;
};

}  // namespace zelk::plans
