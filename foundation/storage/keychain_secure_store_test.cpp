#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/keychain_test_session.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <qt6keychain/keychain.h>

namespace zelk::storage {
namespace {

using zelk::testing::runTask;

// The Secret Service is asked with plain messages: interface objects would introspect and keep
// what they learn until exit.
QDBusMessage secretCall(const QString& path, const QString& interface, const QString& method,
                        const QList<QVariant>& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(testing::kSecretServiceName, path, interface, method);
  message.setArguments(arguments);
  return QDBusConnection::sessionBus().call(message);
}

const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// The path of the collection the "default" alias names, or empty.
QString defaultCollection() {
  const QDBusReply<QDBusObjectPath> alias =
      secretCall(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
  return alias.isValid() && alias.value().path() != QStringLiteral("/") ? alias.value().path() : QString();
}

// The items of the default collection with an attribute naming `service`, asked of the daemon
// itself; -1 if it cannot say. Tests running beside this one keep their own items there too.
int itemsOfServiceInDefaultCollection(const QString& service) {
  const QString collection = defaultCollection();
  if (collection.isEmpty()) {
    return -1;
  }
  const QDBusReply<QDBusVariant> items =
      secretCall(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items")});
  if (!items.isValid()) {
    return -1;
  }
  int count = 0;
  for (const QDBusObjectPath& item : qdbus_cast<QList<QDBusObjectPath>>(items.value().variant())) {
    const QDBusReply<QDBusVariant> attributes =
        secretCall(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                   {QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Attributes")});
    // An item removed meanwhile by another test is not ours.
    if (attributes.isValid() &&
        qdbus_cast<QMap<QString, QString>>(attributes.value().variant()).values().contains(service)) {
      ++count;
    }
  }
  return count;
}

}  // namespace

// A Secret Service secret: (session, parameters, value, content type).
struct TestSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const TestSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, TestSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace zelk::storage

Q_DECLARE_METATYPE(zelk::storage::TestSecret)

namespace zelk::storage {
namespace {

bool lockDefaultCollection() {
  const QDBusMessage reply =
      secretCall(kServicePath, kServiceInterface, QStringLiteral("Lock"),
                 {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection())})});
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Unlocks without a prompt, with the password the test session gave the keyring.
bool unlockDefaultCollection() {
  qDBusRegisterMetaType<TestSecret>();
  const QDBusMessage opened = secretCall(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                         {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
  if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
    return false;
  }
  const TestSecret password{opened.arguments().at(1).value<QDBusObjectPath>(),
                            {},
                            qgetenv("ZELK_TEST_KEYRING_PASSWORD"),
                            QStringLiteral("text/plain")};
  // The keyring daemon's own call for this; the standard Unlock would ask through a prompt.
  const QDBusMessage reply =
      secretCall(kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                 QStringLiteral("UnlockWithMasterPassword"),
                 {QVariant::fromValue(QDBusObjectPath(defaultCollection())), QVariant::fromValue(password)});
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Writes the store's index entry straight through the keychain library.
bool writeIndexBehindTheStoresBack(const QString& service, const QString& text) {
  QKeychain::WritePasswordJob job(service);
  job.setAutoDelete(false);
  job.setKey(KeychainSecureStore::kIndexKey);
  job.setTextData(text);
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, [&] { finished = true; });
  job.start();
  return zelk::testing::waitUntil([&] { return finished; }) && job.error() == QKeychain::NoError;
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
  const int before = itemsOfServiceInDefaultCollection(name);
  ASSERT_EQ(before, 0) << "the daemon has no default collection, or a new service has items";

  runTask(KeychainSecureStore(name).write(QStringLiteral("access_code"), QStringLiteral("ABCD-1234")));
  EXPECT_GT(itemsOfServiceInDefaultCollection(name), before);
  EXPECT_EQ(runTask(KeychainSecureStore(name).read(QStringLiteral("access_code"))), QStringLiteral("ABCD-1234"));

  // Another run of the application: a new store removes what the earlier one wrote.
  runTask(KeychainSecureStore(name).removeAll());
  EXPECT_EQ(itemsOfServiceInDefaultCollection(name), before);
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
  EXPECT_EQ(runTask(KeychainSecureStore(name).read(QStringLiteral("auth_time"))),
            QStringLiteral("2026-12-15T10:00:00"));
}

// A locked keychain answers reads and deletes with "not found"; no change may pass as done.
TEST_F(KeychainSecureStoreTest, LockedKeychainFailsEveryChangeWithoutShowingTheSecret) {
  KeychainSecureStore store(service("locked"));
  runTask(store.write(QStringLiteral("access_token"), QStringLiteral("kept-token")));
  ASSERT_TRUE(lockDefaultCollection());

  const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> changes = {
      {"write", [&] { return store.write(QStringLiteral("access_token"), QStringLiteral("secret-value-9")); }},
      {"remove", [&] { return store.remove(QStringLiteral("access_token")); }},
      {"removeAll", [&] { return store.removeAll(); }},
  };
  std::vector<std::pair<const char*, std::string>> failures;
  for (const auto& [name, change] : changes) {
    try {
      runTask(change());
      failures.emplace_back(name, std::string());
    } catch (const SecureStoreError& error) {
      failures.emplace_back(name, error.what());
    }
  }
  // Unlocked before anything can stop the test, so the tests after it find a usable keyring.
  const bool unlocked = unlockDefaultCollection();
  ASSERT_TRUE(unlocked) << "the test keyring could not be unlocked again";

  for (const auto& [name, message] : failures) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(message.empty()) << "reported success on a locked keychain";
    EXPECT_EQ(message.find("secret-value-9"), std::string::npos) << message;
  }
  EXPECT_NE(failures.front().second.find("write \"access_token\""), std::string::npos) << failures.front().second;
  EXPECT_EQ(runTask(store.read(QStringLiteral("access_token"))), QStringLiteral("kept-token"));
  runTask(store.removeAll());
  EXPECT_EQ(runTask(store.read(QStringLiteral("access_token"))), std::nullopt);
}

// An index that cannot be read must not pass for an empty one, or removeAll would leave the
// secrets it lists behind.
TEST_F(KeychainSecureStoreTest, UnreadableIndexIsAnErrorNotAnEmptyList) {
  const QString name = service("spoiled");
  KeychainSecureStore store(name);
  runTask(store.write(QStringLiteral("access_code"), QStringLiteral("code")));

  ASSERT_TRUE(writeIndexBehindTheStoresBack(name, QStringLiteral("not a list")));

  try {
    runTask(store.removeAll());
    ADD_FAILURE() << "removeAll passed over an unreadable index";
  } catch (const SecureStoreError& error) {
    EXPECT_NE(std::string(error.what()).find("not a list of keys"), std::string::npos) << error.what();
  }
  EXPECT_THROW(runTask(store.write(QStringLiteral("session_id"), QStringLiteral("s"))), SecureStoreError);
  EXPECT_EQ(runTask(store.read(QStringLiteral("access_code"))), QStringLiteral("code"));

  // Repaired, so that the clean-up after the test can remove the entry.
  ASSERT_TRUE(writeIndexBehindTheStoresBack(name, QStringLiteral("[\"access_code\"]")));
}

}  // namespace
}  // namespace zelk::storage
