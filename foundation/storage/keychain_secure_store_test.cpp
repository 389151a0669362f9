#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/keychain_test_session.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace zelk::storage {
namespace {

using zelk::testing::runTask;

// The number of items in the Secret Service's default collection, asked of the daemon itself.
// Plain messages rather than interface objects, which would introspect and cache for good.
int itemsInDefaultCollection() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage readAlias = QDBusMessage::createMethodCall(testing::kSecretServiceName, QStringLiteral("/org/freedesktop/secrets"),
                                                          QStringLiteral("org.freedesktop.Secret.Service"),
                                                          QStringLiteral("ReadAlias"));
  readAlias << QStringLiteral("default");
  const QDBusReply<QDBusObjectPath> alias = bus.call(readAlias);
  if (!alias.isValid() || alias.value().path() == QStringLiteral("/")) {
    return -1;
  }
  QDBusMessage getItems =
      QDBusMessage::createMethodCall(testing::kSecretServiceName, alias.value().path(),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  getItems << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Items");
  const QDBusReply<QDBusVariant> items = bus.call(getItems);
  if (!items.isValid()) {
    return -1;
  }
  return static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(items.value().variant()).size());
}

class KeychainSecureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = testing::keychainSkipReason(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    ASSERT_TRUE(testing::secretServiceReachable()) << "the test session has no Secret Service";
  }

  void TearDown() override {
    for (const QString& service : _services) {
      runTask(KeychainSecureStore(service).removeAll());
    }
  }

  QString service(const char* purpose) {
    _services.append(testing::uniqueService(purpose));
    return _services.back();
  }

  QStringList _services;
};

TEST_F(KeychainSecureStoreTest, EntriesLiveInTheSecretServiceAndOutlastTheStore) {
  const QString name = service("daemon");
  const int before = itemsInDefaultCollection();
  ASSERT_GE(before, 0) << "the daemon has no default collection";

  runTask(KeychainSecureStore(name).write(QStringLiteral("access_code"), QStringLiteral("ABCD-1234")));
  EXPECT_GT(itemsInDefaultCollection(), before);
  EXPECT_EQ(runTask(KeychainSecureStore(name).read(QStringLiteral("access_code"))), QStringLiteral("ABCD-1234"));

  // Another run of the application: a new store removes what the earlier one wrote.
  runTask(KeychainSecureStore(name).removeAll());
  EXPECT_EQ(itemsInDefaultCollection(), before);
  EXPECT_EQ(runTask(KeychainSecureStore(name).read(QStringLiteral("access_code"))), std::nullopt);
}

TEST_F(KeychainSecureStoreTest, RemoveAllLeavesOtherServicesAlone) {
  KeychainSecureStore ours(service("ours"));
  KeychainSecureStore theirs(service("theirs"));
  runTask(ours.write(QStringLiteral("access_token"), QStringLiteral("ours")));
  runTask(theirs.write(QStringLiteral("access_token"), QStringLiteral("theirs")));

  runTask(ours.removeAll());

  EXPECT_EQ(runTask(ours.read(QStringLiteral("access_token"))), std::nullopt);
  EXPECT_EQ(runTask(theirs.read(QStringLiteral("access_token"))), QStringLiteral("theirs"));
}

TEST_F(KeychainSecureStoreTest, IndexKeyCannotBeUsed) {
  KeychainSecureStore store(service("reserved"));
  runTask(store.write(QStringLiteral("session_id"), QStringLiteral("s-1")));

  EXPECT_THROW(runTask(store.write(KeychainSecureStore::kIndexKey, QStringLiteral("[]"))), SecureStoreError);
  EXPECT_THROW(runTask(store.remove(KeychainSecureStore::kIndexKey)), SecureStoreError);
  EXPECT_THROW((void)runTask(store.read(KeychainSecureStore::kIndexKey)), SecureStoreError);

  runTask(store.removeAll());
  EXPECT_EQ(runTask(store.read(QStringLiteral("session_id"))), std::nullopt);
}

TEST_F(KeychainSecureStoreTest, OperationsFinishAfterTheStoreIsGone) {
  const QString name = service("outlive");
  QCoro::Task<> write = [&] {
    KeychainSecureStore store(name);
    return store.write(QStringLiteral("auth_time"), QStringLiteral("2026-12-15T10:00:00"));
  }();
  runTask(std::move(write));
  EXPECT_EQ(runTask(KeychainSecureStore(name).read(QStringLiteral("auth_time"))), QStringLiteral("2026-12-15T10:00:00"));
}

}  // namespace
}  // namespace zelk::storage
