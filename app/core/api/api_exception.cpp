#include "app/core/api/api_exception.h"

namespace zelk::api {

ApiException::ApiException(QString message_, std::optional<int> statusCode_, std::optional<QString> code_,
                           std::optional<Json> errors_, std::optional<HttpFailure> data_)
    : message(std::move(message_)),
      statusCode(statusCode_),
      code(std::move(code_)),
      errors(std::move(errors_)),
      data(std::move(data_)) {
  _what = toString().toStdString();
}

QString ApiException::toString() const {
  return QStringLiteral("ApiException: %1 (code: %2)")
      .arg(message, statusCode ? QString::number(*statusCode) : QStringLiteral("null"));
}

}  // namespace zelk::api
