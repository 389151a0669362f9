#include "app/core/navigation/app_routes.h"

#include "app/core/navigation/app_shell.h"
#include "app/core/navigation/placeholder_page.h"
#include "app/core/theme/zelk_gradients.h"

namespace zelk::app {
namespace {

// A route whose screen is not built yet: its name on the application background.
QWidget* placeholder(const char* screen) {
  return ui::ZelkGradients::backgroundContainer(new PlaceholderPage(QString::fromLatin1(screen)));
}

}  // namespace

// One line per route: a screen that lands replaces its placeholder here. The offer
// and status screens of these routes are built stand-alone (in the status frame).
view::RouteTable AppRoutes::table() {
  view::RouteTable routes;
  routes.add(kHome, [] { return new AppShell(); });
  routes.add(kConnectedSuccess, [] { return placeholder("ConnectedSuccessScreen"); });
  routes.add(kError, [] { return placeholder("ErrorScreen"); });
  routes.add(kPaymentDeclined, [] { return placeholder("PaymentDeclinedScreen"); });
  routes.add(kSubscriptionActive, [] { return placeholder("SubscriptionActiveScreen"); });
  routes.add(kUpdateAvailable, [] { return placeholder("UpdateAvailableScreen"); });
  routes.add(kPremium, [] { return placeholder("PremiumScreen"); });
  routes.add(kPayment, [] { return placeholder("PaymentScreen"); });
  routes.add(kPremiumTariff, [] { return placeholder("PremiumTariffScreen"); });
  routes.add(kDevicesScan, [] { return placeholder("QrScannerScreen"); });
  return routes;
}

}  // namespace zelk::app
