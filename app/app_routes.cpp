/*
 * Pairs route names with functions that create their screens. Filling the table creates no screen:
 * every entry is a lambda without captures, and its screen is constructed when that lambda is
 * called. Each call makes a new object and returns it as a raw pointer, so whoever calls it must
 * take ownership.
 */
#include "app/app_routes.h"

#include "app/core/navigation/app_shell.h"
#include "app/core/navigation/route_names.h"
#include "app/screens/account/payment_screen.h"
#include "app/screens/account/premium_screen.h"
#include "app/screens/account/premium_tariff_screen.h"
#include "app/screens/devices/qr_scanner_screen.h"
#include "app/screens/status/connected_success_screen.h"
#include "app/screens/status/error_screen.h"
#include "app/screens/status/payment_declined_screen.h"
#include "app/screens/status/subscription_active_screen.h"
#include "app/screens/status/update_available_screen.h"

namespace zelk::app {

// One line per route. The offer and status screens of these routes are built stand-alone
// (in the status frame).
view::RouteTable AppRoutes::table() {
  using R = RouteNames;
  view::RouteTable routes;
  routes.add(R::kHome, [] { return new AppShell(); });
  routes.add(R::kConnectedSuccess, [] { return new screens::ConnectedSuccessScreen(); });
  routes.add(R::kError, [] { return new screens::ErrorScreen(); });
  routes.add(R::kPaymentDeclined, [] { return new screens::PaymentDeclinedScreen(); });
  // A builder takes no parameters, so it has no caller's data to pass on: the first argument is
  // null here and an empty {} for the premium, payment and tariff screens below.
  routes.add(R::kSubscriptionActive, [] { return new screens::SubscriptionActiveScreen(nullptr, true); });
  routes.add(R::kUpdateAvailable, [] { return new screens::UpdateAvailableScreen(); });
  routes.add(R::kPremium, [] { return new screens::PremiumScreen({}, true); });
  routes.add(R::kPayment, [] { return new screens::PaymentScreen({}, true); });
  routes.add(R::kPremiumTariff, [] { return new screens::PremiumTariffScreen({}, true); });
  routes.add(R::kDevicesScan, [] { return new screens::QrScannerScreen(); });
  return routes;
}

}  // namespace zelk::app
