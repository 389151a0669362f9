/*
 * Reads the referral data with GET requests through sendAndUnwrap. Three getters differ only in
 * their path and share _getObject, while the queue is a list and has its own unwrapping.
 */
#include "app/core/api/mixins/referral_api_mixin.h"

#include "app/core/api/api_endpoints.h"

#include <stdexcept>

namespace zelk::api {

// Both {"data": {"a": 1}} and {"a": 1} give {"a": 1}; an answer that is no object throws. The path
// is taken by value so that the suspended coroutine owns it.
QCoro::Task<Json> ReferralApiMixin::_getObject(QString path) {
  co_return co_await _core.sendAndUnwrap(makeRequest(QStringLiteral("GET"), path), [](const Json& answer) {
    if (answer.is_object() && answer.contains("data") && answer["data"].is_object()) {
      return answer["data"];
    }
    if (!answer.is_object()) {
      throw std::runtime_error("Expected a JSON object in the answer");
    }
    return answer;
  });
}

QCoro::Task<Json> ReferralApiMixin::getReferralDashboard() { return _getObject(ApiEndpoints::referralDashboard); }
QCoro::Task<Json> ReferralApiMixin::getAvailableBonuses() { return _getObject(ApiEndpoints::referralBonuses); }
QCoro::Task<Json> ReferralApiMixin::getReferralLinks() { return _getObject(ApiEndpoints::referralLinks); }

QCoro::Task<JsonList> ReferralApiMixin::getReferralQueue() {
  const auto list = co_await _core.sendAndUnwrap(
      makeRequest(QStringLiteral("GET"), ApiEndpoints::referralQueue), [](const Json& answer) {
        // A list under "data" or a bare list is taken, its elements unchecked; other answers
        // become an empty list.
        if (answer.is_object() && answer.contains("data") && answer["data"].is_array()) {
          return answer["data"];
        }
        return answer.is_array() ? answer : Json::array();
      });
  co_return JsonList(list.begin(), list.end());
}

}  // namespace zelk::api
