#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include <atomic>
#include <string>

namespace zelk::storage::testing {

inline const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

[[nodiscard]] inline bool insideTestSession() { return qEnvironmentVariableIsSet("ZELK_TEST_SESSION"); }

[[nodiscard]] inline bool secretServiceReachable() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(kSecretServiceName);
}

// Empty when the keychain tests may run; otherwise why not. Outside the private session they
// never run, so a developer's own keyring is never written.
[[nodiscard]] inline std::string keychainSkipReason() {
  if (insideTestSession()) {
    return {};
  }
  if (!secretServiceReachable()) {
    return "No Secret Service is reachable on the session bus; run the tests under "
           "scripts/with-test-session, which starts a private unlocked keyring";
  }
  return "Not inside scripts/with-test-session: the keychain tests run only against its private "
         "keyring, never against yours";
}

// A keychain service of its own for each test, so tests running side by side never meet.
[[nodiscard]] inline QString uniqueService(const char* purpose) {
  static std::atomic<int> counter{0};
  return QStringLiteral("zelk_storage_test_%1_%2_%3")
      .arg(QCoreApplication::applicationPid())
      .arg(++counter)
      .arg(QLatin1String(purpose));
}

}  // namespace zelk::storage::testing
