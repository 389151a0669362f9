#include "app/core/navigation/app_router.h"

#include "foundation/view/navigator.h"

#include <QLoggingCategory>

namespace zelk::app {

Q_LOGGING_CATEGORY(lcAppRouter, "zelk.app.router")

void AppRouter::navigateToAccessCode(const QWidget* context, const QString& code) noexcept {
  try {
    // The code itself is a secret: only whether there was one is logged.
    const bool hasNavigator = context && view::Navigator::of(context);
    qCWarning(lcAppRouter).noquote() << "There is no route" << QLatin1String(kAccessCodeLocation)
                                     << "for a scanned access code (" << (code.isEmpty() ? "empty" : "given")
                                     << (hasNavigator ? ")" : ", no navigator)") << "; nothing opens";
  } catch (...) {
    // Logging must not fail the scanner.
  }
}

}  // namespace zelk::app
