/*
 * Holds the route names as constants beside the function that pairs them with screens, so callers
 * can open a location without spelling out its text.
 */
#pragma once

#include "foundation/view/route_table.h"

namespace zelk::app {

// The application's one table of named routes. A name outside it opens nothing.
class AppRoutes {
 public:
  static constexpr auto kHome = "/home";
  static constexpr auto kConnectedSuccess = "/status/connected-success";
  static constexpr auto kError = "/status/error";
  static constexpr auto kPaymentDeclined = "/status/payment-declined";
  static constexpr auto kSubscriptionActive = "/status/subscription-active";
  static constexpr auto kUpdateAvailable = "/status/update-available";
  static constexpr auto kPremium = "/premium";
  static constexpr auto kPayment = "/payment";
  static constexpr auto kPremiumTariff = "/premium-tariff";
  static constexpr auto kDevicesScan = "/devices/scan";

  // Returned by value: each call builds the whole table again.
  [[nodiscard]] static view::RouteTable table();

  // Everything here is static, so there is nothing to instantiate.
  AppRoutes() = delete;
};

}  // namespace zelk::app
