#pragma once

// Test support: a real backend client against the stand-in backend over HTTPS, with the
// client's timers on a virtual clock.
#include "app/core/api/api_client.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/api/network_transport.h"
#include "app/core/config/app_config.h"
#include "foundation/storage/memory_secure_store.h"
#include "foundation/time/clock.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/support/task_helpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace zelk::testing {

// Runs the event loop until the predicate holds, moving virtual time on while nothing else
// is to be done, so the client's retry pauses pass quickly.
inline bool waitAdvancing(time::VirtualClock& clock, const std::function<bool()>& done,
                          std::chrono::milliseconds step = std::chrono::milliseconds(250),
                          std::chrono::milliseconds realLimit = std::chrono::seconds(20)) {
  return waitUntil(done, realLimit, advancing(clock, step, std::chrono::milliseconds(0)));
}

// The backend client over the stand-in backend, trusting its certificate, with its timers on
// `clock` when one is given.
inline std::shared_ptr<api::ApiClient> clientOver(const FakeBackend& backend,
                                                  std::shared_ptr<storage::SecureStore> secureStore,
                                                  time::Clock* clock = nullptr) {
  api::ApiClientSettings settings;
  settings.origin = backend.origin();
  settings.extraRoots = api::NetworkTransport::loadRoots(FakeBackend::caFile());
  api::ApiClientDependencies dependencies;
  dependencies.secureStore = std::move(secureStore);
  dependencies.connectivity = std::make_shared<api::FixedConnectivity>();
  dependencies.clock = clock;
  return std::make_shared<api::ApiClient>(app::AppConfig::getConfig(), dependencies, settings);
}

class BackendFixture {
 public:
  BackendFixture() = default;
  BackendFixture(const BackendFixture&) = delete;
  BackendFixture& operator=(const BackendFixture&) = delete;
  ~BackendFixture() { finishPendingRequests(); }

  // A request still in flight keeps the client alive through its caller's coroutine, and its
  // retry pauses sleep on this fixture's clock: the clock must not go before the last of them.
  // Ends every such request (the stand-in goes first, so each fails fast, and virtual time
  // runs on, so the pauses pass at once) before the members go. Whatever else holds the
  // client must be gone by then: declare it after the fixture.
  void finishPendingRequests() {
    if (!client) {
      return;
    }
    std::weak_ptr<api::ApiClient> held = client;
    client.reset();
    backend.stop();
    const bool ended = waitAdvancing(
        clock, [&] { return held.expired(); }, std::chrono::seconds(1), std::chrono::seconds(60));
    if (!ended) {
      ADD_FAILURE() << "the backend client is still held at the end of the test";
      std::abort();  // the clock goes next, and a sleep on it would touch freed memory
    }
  }

  // Starts the stand-in; empty on success, else the reason.
  [[nodiscard]] QString start() {
    QString error;
    if (!backend.start(false, &error)) {
      return error.isEmpty() ? QStringLiteral("stand-in backend did not start") : error;
    }
    client = clientOver(backend, secureStore, &clock);
    return {};
  }

  // Gets a bearer token for the code, as a signed-in installation holds it.
  void signIn(const QString& code, const QString& deviceId = QStringLiteral("test-device-1")) {
    const auto answer = runTask(client->getAuthToken(code, deviceId, QStringLiteral("Test PC")));
    runTask(secureStore->write(QStringLiteral("access_token"),
                               QString::fromStdString(answer["data"]["access_token"].get<std::string>())));
    runTask(secureStore->write(QStringLiteral("access_code"), code));
  }

  // Number of requests the stand-in received on the path since the last reset.
  [[nodiscard]] int requestCount(const QString& path) { return static_cast<int>(backend.requestsTo(path).size()); }

  FakeBackend backend;
  time::VirtualClock clock;
  std::shared_ptr<storage::MemorySecureStore> secureStore = std::make_shared<storage::MemorySecureStore>();
  std::shared_ptr<api::ApiClient> client;
};

}  // namespace zelk::testing
