#pragma once

namespace zelk::app {

// The names of the application's routes; the application's root maps each to its screen
// (AppRoutes). A name outside them opens nothing.
class RouteNames {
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

  RouteNames() = delete;
};

}  // namespace zelk::app
