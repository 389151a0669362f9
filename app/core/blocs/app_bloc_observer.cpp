#include "app/core/blocs/app_bloc_observer.h"

#include "app/core/services/logger.h"

#include <exception>

namespace zelk::app {

void AppBlocObserver::onError(const QString& blocName, std::exception_ptr error, const QString& stackTrace) {
  QString text;
  try {
    if (error) {
      std::rethrow_exception(error);
    }
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("unknown error");
  }
  Logger::error(QStringLiteral("BLoC Error: ") + blocName, text, stackTrace);
}

}  // namespace zelk::app
