/*
 * Pairs each route name with a function that builds its screen. table() only stores these
 * functions, so filling the table creates no widget; a screen comes into being when its function
 * is called, and each call makes a new one.
 */
#include "app/core/navigation/app_routes.h"

#include "app/core/navigation/app_shell.h"
#include "app/screens/payment_screen.h"
#include "app/screens/premium_screen.h"
#include "app/screens/premium_tariff_screen.h"
#include "app/screens/qr_scanner_screen.h"
#include "app/screens/status/connected_success_screen.h"
#include "app/screens/status/error_screen.h"
#include "app/screens/status/payment_declined_screen.h"
#include "app/screens/status/subscription_active_screen.h"
#include "app/screens/status/update_available_screen.h"

namespace zelk::app {

// One line per route. The offer and status screens of these routes are built stand-alone
// (in the status frame).
view::RouteTable AppRoutes::table() {
  // A name constant needs its own line here, or opening that name does nothing. The ten in
  // AppRoutes each have one.
  view::RouteTable routes;
  // The shell gets no preferences here and looks them up in the service container, so that must be
  // filled before this route opens, or the shell stays on the splash.
  routes.add(kHome, [] { return new AppShell(); });
  routes.add(kConnectedSuccess, [] { return new screens::ConnectedSuccessScreen(); });
  routes.add(kError, [] { return new screens::ErrorScreen(); });
  routes.add(kPaymentDeclined, [] { return new screens::PaymentDeclinedScreen(); });
  routes.add(kSubscriptionActive, [] { return new screens::SubscriptionActiveScreen(nullptr, true); });
  routes.add(kUpdateAvailable, [] { return new screens::UpdateAvailableScreen(); });
  routes.add(kPremium, [] { return new screens::PremiumScreen({}, true); });
  routes.add(kPayment, [] { return new screens::PaymentScreen({}, true); });
  routes.add(kPremiumTariff, [] { return new screens::PremiumTariffScreen({}, true); });
  routes.add(kDevicesScan, [] { return new screens::QrScannerScreen(); });
  return routes;
}

}  // namespace zelk::app
