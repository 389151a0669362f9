/*
 * Exercises the device id lookup with an in-memory secure store and injected machine facts, so the
 * results do not depend on the computer that runs them. The id tests follow its three sources: the
 * machine identifier, a stored UUID when that identifier is empty, and the value remembered by the
 * service. The last test pins a separate fingerprint to the SHA-256 of a fixed text.
 */
#include "app/core/security/device_id_service.h"

#include "app/core/security/device_fingerprint_service.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <QCryptographicHash>
#include <QUuid>

#include <gtest/gtest.h>

namespace zelk::security {
namespace {

using zelk::testing::runTask;

// The id is captured by value, but nameCalls stays a raw pointer, so a counter passed in must
// outlive the returned functions.
DeviceFacts facts(QString machineId, int* nameCalls = nullptr) {
  return DeviceFacts{[machineId] { return machineId; },
                     [nameCalls] {
                       if (nameCalls) {
                         ++*nameCalls;
                       }
                       return QStringLiteral("DESKTOP-TEST");
                     }};
}

TEST(DeviceIdService, PrefersTheMachineIdentifierAndStoresNothing) {
  auto store = std::make_shared<storage::MemorySecureStore>();
  DeviceIdService service(store, facts(QStringLiteral("machine-guid-1")));
  EXPECT_EQ(runTask(service.getDeviceId()), QStringLiteral("machine-guid-1"));
  // Only the fallback path writes to the store; an id taken from the machine leaves no entry
  // behind.
  EXPECT_FALSE(runTask(store->read(DeviceIdService::kStoredIdKey)).has_value());
}

TEST(DeviceIdService, WithoutAnIdentifierKeepsOneStoredUuidAcrossStarts) {
  auto store = std::make_shared<storage::MemorySecureStore>();
  QString first;
  {
    // An empty string stands for a machine without an identifier. The inner scope ends this
    // service, so its remembered id cannot help the later one.
    DeviceIdService service(store, facts(QString()));
    first = runTask(service.getDeviceId());
  }
  const QUuid parsed(first);
  EXPECT_FALSE(parsed.isNull());
  // 32 hex digits and 4 dashes make 36; the form with braces would have 38.
  EXPECT_EQ(first.size(), 36);
  EXPECT_EQ(runTask(store->read(DeviceIdService::kStoredIdKey)), std::optional<QString>(first));
  // A later start (a new service over the same store) finds the same id.
  DeviceIdService later(store, facts(QString()));
  EXPECT_EQ(runTask(later.getDeviceId()), first);
}

TEST(DeviceIdService, RemembersTheIdButAsksTheNameEachTime) {
  auto store = std::make_shared<storage::MemorySecureStore>();
  QString machineId = QStringLiteral("first");
  int nameCalls = 0;
  DeviceIdService service(store, DeviceFacts{[&machineId] { return machineId; },
                                             [&nameCalls] {
                                               ++nameCalls;
                                               return QStringLiteral("DESKTOP-TEST");
                                             }});
  EXPECT_EQ(runTask(service.getDeviceId()), QStringLiteral("first"));
  // The function captured machineId by reference, so a service that asked again would now answer
  // "second".
  machineId = QStringLiteral("second");
  EXPECT_EQ(runTask(service.getDeviceId()), QStringLiteral("first"));
  EXPECT_EQ(runTask(service.getDeviceId()), QStringLiteral("first"));
  EXPECT_EQ(service.getDeviceName(), QStringLiteral("DESKTOP-TEST"));
  EXPECT_EQ(service.getDeviceName(), QStringLiteral("DESKTOP-TEST"));
  // Two requests gave two calls; a remembered name would have left the count at 1.
  EXPECT_EQ(nameCalls, 2);
}

TEST(DeviceFingerprintService, IsTheHashOfTheUnknownPlatformText) {
  DeviceFingerprintService service;
  const auto expected = QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayLiteral("unknown-platform"), QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(service.getFingerprint(), expected);
  EXPECT_EQ(service.getFingerprint(), expected);
}

}  // namespace
}  // namespace zelk::security
