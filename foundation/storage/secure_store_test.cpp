/*
 * Runs one set of contract tests against several SecureStore implementations, so that they stay
 * interchangeable. Each SecureStoreKind supplies a factory; SetUp builds a new store from it, and
 * TearDown empties that store again. The operations are coroutines, which runTask drives to
 * completion, so most test bodies read as plain sequential code. The ordering test instead starts
 * several tasks first and waits for them later.
 */
#include "foundation/storage/held_secure_store.h"
#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/keychain_test_session.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zelk::storage {
namespace {

using zelk::testing::runTask;

struct SecureStoreKind {
  const char* name;
  // When set, SetUp first checks that the keychain can be used in this session.
  bool usesKeychain;
  // A factory rather than a ready store: nothing is constructed until SetUp has passed its checks,
  // and tests share no instance.
  std::function<std::unique_ptr<SecureStore>()> make;
  // Lets GoogleTest print a parameter by its name.
  friend void PrintTo(const SecureStoreKind& kind, std::ostream* out) { *out << kind.name; }
};

class SecureStoreContractTest : public ::testing::TestWithParam<SecureStoreKind> {
 protected:
  void SetUp() override {
    if (GetParam().usesKeychain) {
      if (const std::string reason = testing::keychainSkipReason(); !reason.empty()) {
        // Leaves SetUp at once, so the store is not created and the test body does not run.
        GTEST_SKIP() << reason;
      }
      ASSERT_TRUE(testing::secretServiceReachable()) << "the test session has no Secret Service";
    }
    _store = GetParam().make();
  }

  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when the pointer is still null.
    if (_store) {
      runTask(_store->removeAll());
    }
  }

  [[nodiscard]] std::optional<QString> read(const QString& key) { return runTask(_store->read(key)); }

  std::unique_ptr<SecureStore> _store;
};

TEST_P(SecureStoreContractTest, ValuesRoundTripAndCanBeReplacedAndRemoved) {
  // The "empty" case matters most for the result type: a stored empty text must read back as a
  // present value, not as std::nullopt.
  const std::vector<std::pair<QString, QString>> cases = {
      {"access_token", "eyJhbGciOiJIUzI1NiJ9.payload.signature"},
      {"empty", ""},
      {"unicode", "Пароль 日本 🙂"},
      {"code_data", "premium|2026-01-31T00:00:00.000Z|30"},
      {"lines_and_quotes", "line one\n\"two\"\t'three'\\"},
      {"long", QString(3000, QLatin1Char('x'))},
  };
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key.toStdString());
    runTask(_store->write(key, value));
    EXPECT_EQ(read(key), value);

    // Writing to an existing key must replace its value, neither failing nor keeping the old text.
    runTask(_store->write(key, value + QStringLiteral("-new")));
    EXPECT_EQ(read(key), value + QStringLiteral("-new"));

    runTask(_store->remove(key));
    EXPECT_EQ(read(key), std::nullopt);
    // The key is already gone here, and removing an absent key must be a silent no-op.
    EXPECT_NO_THROW(runTask(_store->remove(key)));
  }
}

TEST_P(SecureStoreContractTest, MissingKeyReadsAsNothing) {
  EXPECT_EQ(read(QStringLiteral("session_id")), std::nullopt);
}

TEST_P(SecureStoreContractTest, EmptyKeyIsRefused) {
  EXPECT_THROW(runTask(_store->write(QString(), QStringLiteral("v"))), SecureStoreError);
  EXPECT_THROW((void)runTask(_store->read(QString())), SecureStoreError);
  EXPECT_THROW(runTask(_store->remove(QString())), SecureStoreError);
}

TEST_P(SecureStoreContractTest, RemoveAllRemovesEveryKeyWritten) {
  const QStringList keys = {QStringLiteral("access_token"), QStringLiteral("access_code"),
                            QStringLiteral("zelk_device_fingerprint_v1"), QStringLiteral("kill_switch_enabled")};
  for (const QString& key : keys) {
    runTask(_store->write(key, QStringLiteral("value of ") + key));
  }
  // One key is removed beforehand, so removeAll also has to cope with a written key that no longer
  // exists.
  runTask(_store->remove(QStringLiteral("access_code")));

  runTask(_store->removeAll());
  for (const QString& key : keys) {
    EXPECT_EQ(read(key), std::nullopt) << key.toStdString();
  }
  // Emptying an already empty store is no error.
  EXPECT_NO_THROW(runTask(_store->removeAll()));

  // The store keeps working after it was emptied.
  runTask(_store->write(QStringLiteral("access_code"), QStringLiteral("again")));
  EXPECT_EQ(read(QStringLiteral("access_code")), QStringLiteral("again"));
  // A key written after the first removeAll must be covered by the next one too.
  runTask(_store->removeAll());
  EXPECT_EQ(read(QStringLiteral("access_code")), std::nullopt);
}

TEST_P(SecureStoreContractTest, OperationsTakeEffectInTheOrderStarted) {
  const QString key = QStringLiteral("access_token");
  // QCoro tasks start when called, so the six operations begin in this order before any is
  // awaited. The key goes 1, 2, absent, 3: the first read must see 2, the second nothing, and the
  // final one 3.
  auto first = _store->write(key, QStringLiteral("1"));
  auto second = _store->write(key, QStringLiteral("2"));
  auto readAfterWrites = _store->read(key);
  auto removal = _store->remove(key);
  auto readAfterRemoval = _store->read(key);
  auto rewrite = _store->write(key, QStringLiteral("3"));

  // Awaited in reverse: the order of effects must not depend on the order of waiting.
  runTask(std::move(rewrite));
  EXPECT_EQ(runTask(std::move(readAfterRemoval)), std::nullopt);
  runTask(std::move(removal));
  EXPECT_EQ(runTask(std::move(readAfterWrites)), QStringLiteral("2"));
  runTask(std::move(second));
  runTask(std::move(first));
  EXPECT_EQ(read(key), QStringLiteral("3"));
}

// The last argument turns each kind's name into the test name suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stores, SecureStoreContractTest,
    ::testing::Values(SecureStoreKind{"memory", false, [] { return std::make_unique<MemorySecureStore>(); }},
                      SecureStoreKind{"released_hold", false,
                                      [] {
                                        auto held =
                                            std::make_unique<HeldSecureStore>(std::make_shared<MemorySecureStore>());
                                        // Released before the tests get it, as they await each
                                        // operation without releasing anything themselves.
                                        held->release();
                                        return held;
                                      }},
                      SecureStoreKind{
                          "keychain", true,
                          [] { return std::make_unique<KeychainSecureStore>(testing::uniqueService("contract")); }}),
    [](const ::testing::TestParamInfo<SecureStoreKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::storage
