#pragma once

#include "app/features/payment/package.h"

#include <vector>

namespace zelk::payment {

// Turns the backend's package records into the shape Package::fromJson reads.
class PaymentAdapter {
 public:
  // Throws PackageParseError for a record that is not an object.
  [[nodiscard]] static std::vector<Json> transformPackageList(const std::vector<Json>& records);

  // Price in the service's tokens to US dollars; the thresholds stand as the backend set them.
  [[nodiscard]] static double convertZelkToUsd(const Json* value);
  [[nodiscard]] static QStringList extractFeatures(const Json* features);
  // "basic" Basic, "pro" Premium, "premium" and "business" Business; others unchanged; none Unknown.
  [[nodiscard]] static QString normalizeName(const Json* name);

  PaymentAdapter() = delete;
};

}  // namespace zelk::payment
