/*
 * Forwards a state holder's error to the logger with its name, text and stack trace; a null error
 * gives an empty text.
 */
#include "app/core/blocs/app_bloc_observer.h"

#include "app/core/services/logger.h"
#include "foundation/failure/failure_text.h"

namespace zelk::app {

void AppBlocObserver::onError(const QString& blocName, std::exception_ptr error, const QString& stackTrace) {
  Logger::error(QStringLiteral("BLoC Error: ") + blocName, error ? failure::textOf(error) : QString(), stackTrace);
}

}  // namespace zelk::app
