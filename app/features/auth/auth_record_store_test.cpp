/*
 * Runs the record store against an in-memory secure store and checks both sides of it: what the
 * records return, and which raw texts lie under each key. The fixture's kept and keep go straight
 * to the memory store, so a test can plant texts that writeSignIn would not produce or look at a
 * key without going through the code under test. The cases cover the round trip, missing keys,
 * unreadable texts, token filtering, clearing and store failures.
 */
#include "app/features/auth/auth_record_store.h"

#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace zelk::auth {
namespace {

using testing::runTask;

class AuthRecordStoreTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::optional<QString> kept(const QString& key) { return runTask(memory->read(key)); }
  void keep(const QString& key, const QString& value) { runTask(memory->write(key, value)); }

  // Must stay declared before records, which is built from it. Both hold the same store, so a
  // change made through one is seen through the other.
  std::shared_ptr<storage::MemorySecureStore> memory = std::make_shared<storage::MemorySecureStore>();
  AuthRecordStore records{memory};
  const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(1'900'000'000'000, Qt::UTC);
  // The odd 123 milliseconds make the round trip fail if the stored text drops fractions of a
  // second.
  const QDateTime signedIn = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC);
};

TEST_F(AuthRecordStoreTest, ASignInWrittenIsReadBackWithAPackageNameHoldingTheSeparator) {
  const AccessCode code{QStringLiteral("ZELK-1"), QStringLiteral("family|plus"), expiry, 12};
  runTask(records.writeSignIn(code, signedIn));
  EXPECT_EQ(kept(AuthRecordStore::kAccessCodeKey), QStringLiteral("ZELK-1"));
  // The separator inside the package name gives this text four parts rather than three, which is
  // what the read below has to undo.
  EXPECT_EQ(kept(AuthRecordStore::kCodeDataKey), QStringLiteral("family|plus|") + isoText(expiry) + "|12");
  EXPECT_EQ(kept(AuthRecordStore::kAuthTimeKey), isoText(signedIn));

  const auto stored = runTask(records.readSignIn());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accessCode(), code);
  EXPECT_EQ(stored->authTime(), signedIn);
}

TEST_F(AuthRecordStoreTest, ASignInLackingAKeyIsNone) {
  for (const auto& absent :
       {AuthRecordStore::kAccessCodeKey, AuthRecordStore::kCodeDataKey, AuthRecordStore::kAuthTimeKey}) {
    // All three keys are written anew on each pass, so exactly one is missing when the read
    // happens.
    runTask(records.writeSignIn(AccessCode{QStringLiteral("C"), QStringLiteral("basic"), expiry, 1}, signedIn));
    runTask(memory->remove(absent));
    EXPECT_FALSE(runTask(records.readSignIn())) << absent.toStdString();
  }
}

TEST_F(AuthRecordStoreTest, UnreadableTextsFailOnlyWhereTheyAreRead) {
  struct Case {
    QString codeData;
    QString authTime;
    bool codeReadable;
    bool timeReadable;
  };
  const QString good = QStringLiteral("premium|") + isoText(expiry) + "|20";
  // In order: too few parts, an expiry that is no date, a day count that is no number, an
  // unreadable sign-in time beside good code data, and a fully readable record. The two flags are
  // separate because one bad text must not spoil the other.
  for (const auto& c :
       {Case{QStringLiteral("premium|20"), isoText(signedIn), false, true},
        Case{QStringLiteral("premium|tomorrow|20"), isoText(signedIn), false, true},
        Case{QStringLiteral("premium|") + isoText(expiry) + "|many", isoText(signedIn), false, true},
        Case{good, QStringLiteral("yesterday"), true, false}, Case{good, isoText(signedIn), true, true}}) {
    keep(AuthRecordStore::kAccessCodeKey, QStringLiteral("C"));
    keep(AuthRecordStore::kCodeDataKey, c.codeData);
    keep(AuthRecordStore::kAuthTimeKey, c.authTime);
    const auto stored = runTask(records.readSignIn());
    // Holds for the broken rows too, since readSignIn looks only at presence and leaves parsing to
    // the accessors.
    ASSERT_TRUE(stored) << c.codeData.toStdString();
    if (c.codeReadable) {
      // The 20 comes from the stored text; it is not counted again from the expiry.
      EXPECT_EQ(stored->accessCode().remainingDays, 20);
    } else {
      EXPECT_THROW((void)stored->accessCode(), std::runtime_error) << c.codeData.toStdString();
    }
    if (c.timeReadable) {
      EXPECT_EQ(stored->authTime(), signedIn);
    } else {
      EXPECT_THROW((void)stored->authTime(), std::runtime_error);
    }
  }
}

TEST_F(AuthRecordStoreTest, OnlyTextTokensOfTheDataObjectAreKept) {
  using Json = nlohmann::ordered_json;
  // None of these three answers has an object under "data": the first has the token at the top
  // level, the second has a text there, and the third is an array. Each must return quietly
  // without writing.
  runTask(records.writeToken(Json{{"access_token", "top-level"}}));
  runTask(records.writeToken(Json{{"data", "not an object"}}));
  runTask(records.writeToken(Json::array({1, 2})));
  EXPECT_FALSE(runTask(records.hasAccessToken()));

  // The two fields are judged separately, so the numeric token is skipped while the session id
  // beside it is still stored.
  runTask(records.writeToken(Json{{"data", {{"access_token", 42}, {"session_id", "sess-1"}}}}));
  EXPECT_FALSE(runTask(records.hasAccessToken()));
  EXPECT_EQ(kept(AuthRecordStore::kSessionIdKey), QStringLiteral("sess-1"));

  runTask(records.writeToken(Json{{"data", {{"access_token", "jwt"}}}}));
  EXPECT_TRUE(runTask(records.hasAccessToken()));
  EXPECT_EQ(kept(AuthRecordStore::kAccessTokenKey), QStringLiteral("jwt"));
  // Writes to the same key as writeToken, so the later token replaces the earlier one.
  runTask(records.writeAccessToken(QStringLiteral("trial-jwt")));
  EXPECT_EQ(kept(AuthRecordStore::kAccessTokenKey), QStringLiteral("trial-jwt"));
}

TEST_F(AuthRecordStoreTest, ClearTakesTheSignInAndTokensAndLeavesOtherKeys) {
  runTask(records.writeSignIn(AccessCode{QStringLiteral("C"), QStringLiteral("basic"), expiry, 1}, signedIn));
  runTask(records.writeToken(nlohmann::ordered_json{{"data", {{"access_token", "t"}, {"session_id", "s"}}}}));
  // A key the records do not own, placed in the same store to show that clear removes by name and
  // does not wipe everything.
  keep(QStringLiteral("kill_switch_enabled"), QStringLiteral("true"));
  runTask(records.clear());
  for (const auto& key : {AuthRecordStore::kAccessCodeKey, AuthRecordStore::kCodeDataKey, AuthRecordStore::kAuthTimeKey,
                          AuthRecordStore::kAccessTokenKey, AuthRecordStore::kSessionIdKey}) {
    EXPECT_FALSE(kept(key)) << key.toStdString();
  }
  EXPECT_EQ(kept(QStringLiteral("kill_switch_enabled")), QStringLiteral("true"));
}

TEST_F(AuthRecordStoreTest, FailuresOfTheStoreAreThrownAsTheyCame) {
  const std::vector<std::function<void()>> steps{
      [&] { runTask(records.readSignIn()); },
      [&] {
        runTask(records.writeSignIn(AccessCode{QStringLiteral("C"), QStringLiteral("b"), expiry, 1}, signedIn));
      },
      [&] { runTask(records.hasAccessToken()); },
      [&] {
        // The token has to be a text here, as otherwise writeToken would finish without touching
        // the store and there would be no failure to see.
        runTask(records.writeToken(nlohmann::ordered_json{{"data", {{"access_token", "t"}}}}));
      },
      [&] { runTask(records.clear()); },
  };
  for (const auto& step : steps) {
    // Armed again for each step, as every step is expected to meet a failure of its own.
    memory->failNext();
    EXPECT_THROW(step(), storage::SecureStoreError);
  }
}

}  // namespace
}  // namespace zelk::auth
