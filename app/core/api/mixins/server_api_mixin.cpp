/*
 * Fetches the server list through sendAndUnwrap and copies it out of the answer.
 */
#include "app/core/api/mixins/server_api_mixin.h"

#include "app/core/api/api_endpoints.h"

namespace zelk::api {

QCoro::Task<JsonList> ServerApiMixin::getServers(std::optional<QString> capabilities) {
  auto request = makeRequest(QStringLiteral("GET"), ApiEndpoints::servers);
  if (capabilities) {
    request.query.append({QStringLiteral("capabilities"), *capabilities});
  }
  const auto list = co_await _core.sendAndUnwrap(std::move(request), [](const Json& answer) {
    if (answer.is_object()) {
      // The nested list wins: {"data": {"servers": [1]}, "servers": [2]} gives [1]. contains()
      // comes first because [] on a const object needs an existing key.
      if (answer.contains("data") && answer["data"].is_object() && answer["data"].contains("servers") &&
          answer["data"]["servers"].is_array()) {
        return answer["data"]["servers"];
      }
      if (answer.contains("servers") && answer["servers"].is_array()) {
        return answer["servers"];
      }
    }
    // The caller cannot tell this from a backend that lists no servers.
    return Json::array();
  });
  co_return JsonList(list.begin(), list.end());
}

}  // namespace zelk::api
