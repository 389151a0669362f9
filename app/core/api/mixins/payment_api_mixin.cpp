/*
 * Fetches the package list and accepts it in two shapes, a bare array or an object with a
 * "packages" array.
 */
#include "app/core/api/mixins/payment_api_mixin.h"

#include "app/core/api/api_endpoints.h"
#include "app/core/services/logger.h"

#include <stdexcept>

namespace zelk::api {

QCoro::Task<JsonList> PaymentApiMixin::getPackages() {
  try {
    const auto response =
        co_await _core.httpClient().send(makeRequest(QStringLiteral("GET"), ApiEndpoints::paymentPackages));
    const auto& answer = response.body;
    // Points into response, which lives until the end of the try block; null means neither shape
    // matched, and the result is then an empty list.
    const Json* list = nullptr;
    if (answer.is_array()) {
      list = &answer;
    } else if (answer.is_object() && answer.contains("packages") && answer["packages"].is_array()) {
      list = &answer["packages"];
    }
    JsonList result;
    if (list) {
      for (const auto& element : *list) {
        // A single bad element fails the whole call, by way of the catch below.
        if (!element.is_object()) {
          throw std::runtime_error("Expected package objects in the answer");
        }
        result.push_back(element);
      }
    }
    co_return result;
  } catch (const std::exception& e) {
    app::Logger::error(QStringLiteral("Error in getPackages"), QString::fromUtf8(e.what()));
    throw;
  }
}

}  // namespace zelk::api
