#pragma once

#include <QString>

class QWidget;

namespace zelk::app {

// Navigation that goes through a location rather than a route name.
class AppRouter {
 public:
  static constexpr auto kAccessCodeLocation = "/access-code";

  // Hands a scanned access code to the sign-in flow. There is no route for its
  // location, so nothing opens: the miss is logged (never the code) and the caller
  // (the QR scanner) goes on. Never throws.
  static void navigateToAccessCode(const QWidget* context, const QString& code) noexcept;

  AppRouter() = delete;
};

}  // namespace zelk::app
