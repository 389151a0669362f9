#include "app/core/services/session_registry_service.h"

#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"
#include "foundation/storage/memory_preferences_store.h"

#include <gtest/gtest.h>

#include <QCoroTask>

namespace zelk::app {
namespace {

using Json = nlohmann::ordered_json;

// Preferences whose reads fail while `unavailable` is set, as a locked store's would.
class FlakyPreferences final : public storage::PreferencesStore {
 public:
  [[nodiscard]] std::optional<bool> getBool(const QString& key) const override { return _inner.getBool(key); }
  [[nodiscard]] std::optional<int> getInt(const QString& key) const override { return _inner.getInt(key); }
  [[nodiscard]] std::optional<QString> getString(const QString& key) const override {
    // The error is a plain runtime_error and not a PreferencesError, so the registry must treat it
    // as a store that cannot be read and must not clear the value. Only getString checks the flag,
    // as the registry reads through no other getter; writes still pass.
    if (unavailable) {
      throw std::runtime_error("the store is locked");
    }
    return _inner.getString(key);
  }
  [[nodiscard]] std::optional<QStringList> getStringList(const QString& key) const override {
    return _inner.getStringList(key);
  }
  void setBool(const QString& key, bool value) override { _inner.setBool(key, value); }
  void setInt(const QString& key, int value) override { _inner.setInt(key, value); }
  void setString(const QString& key, const QString& value) override { _inner.setString(key, value); }
  void setStringList(const QString& key, const QStringList& value) override { _inner.setStringList(key, value); }
  [[nodiscard]] bool contains(const QString& key) const override { return _inner.contains(key); }
  void remove(const QString& key) override { _inner.remove(key); }
  void clear() override { _inner.clear(); }

  bool unavailable = false;

 private:
  storage::MemoryPreferencesStore _inner;
};

// Holds what every test shares: the signed-in backend fixture, the store that can be made to fail,
// and the log lines collected through the Logger sink.
class SessionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
    Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  // The sink captures this, so it has to be taken away before the fixture object is destroyed.
  void TearDown() override { Logger::setSink({}); }

  void store(const char* text) { _preferences->setString(SessionRegistryServiceImpl::kKey, QString::fromUtf8(text)); }
  // Gives a null Json when the key is absent. Null also reports itself as empty, so tests that
  // expect a written but empty list check is_array() as well.
  [[nodiscard]] Json stored() const {
    const auto text = _preferences->getString(SessionRegistryServiceImpl::kKey);
    return text ? Json::parse(text->toStdString()) : Json();
  }
  [[nodiscard]] static std::string terminatePath(const char* id) {
    return std::string("/api/v1/sessions/") + id + "/terminate";
  }
  [[nodiscard]] int terminations(const char* id) {
    return _fixture.requestCount(QString::fromStdString(terminatePath(id)));
  }
  // Status 403 is used because only a 404 or a normal answer counts as done; a refusal therefore
  // adds a failed attempt.
  void refuse(const char* id, int times = -1) {
    _fixture.backend.injectFault({{"path", terminatePath(id)},
                                  {"status", 403},
                                  {"times", times},
                                  {"json", {{"success", false}, {"error", "refused"}}}});
  }
  [[nodiscard]] int allTerminations() {
    int count = 0;
    for (const auto& request : _fixture.backend.requests()) {
      // rfind with start position 0 can match only at the beginning, so this counts requests for
      // any session id and leaves out others, such as those of signing in.
      count += request["path"].get<std::string>().rfind("/api/v1/sessions/", 0) == 0 ? 1 : 0;
    }
    return count;
  }
  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(_log.begin(), _log.end(), [&](const QString& line) { return line.contains(text); });
  }

  testing::BackendFixture _fixture;
  std::shared_ptr<FlakyPreferences> _preferences = std::make_shared<FlakyPreferences>();
  QStringList _log;
};

// The registry over the client made in SetUp.
class RegistryWithClient : public SessionRegistryTest {
 protected:
  void SetUp() override {
    // The base must run first, since it makes the client that is passed on. Service and test share
    // one store object, so a test can change the stored text beneath the service.
    SessionRegistryTest::SetUp();
    _service = std::make_unique<SessionRegistryServiceImpl>(_fixture.client, _preferences);
  }
  std::unique_ptr<SessionRegistryServiceImpl> _service;
};

TEST_F(RegistryWithClient, EmptyRegistryCompletesWithoutRequests) {
  // Also shows that the call returns at all when there is no termination to wait for.
  testing::runTask(_service->cleanupAndWaitForOne());
  EXPECT_EQ(allTerminations(), 0);
  EXPECT_FALSE(_preferences->contains(SessionRegistryServiceImpl::kKey));
}

TEST_F(RegistryWithClient, AddAndRemoveKeepOrderAndWriteOnlyOnChange) {
  testing::runTask(_service->addSession("s1"));
  testing::runTask(_service->addSession("s2"));
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"s1","a":0},{"id":"s2","a":0}])"));

  // The odd spacing is deliberate: serialize() would write the list without it, so finding the
  // same text afterwards proves that nothing was written, neither for a known id nor for an
  // unknown one.
  store(R"([ {"id": "s1", "a": 1} ])");
  testing::runTask(_service->addSession("s1"));
  EXPECT_EQ(_preferences->getString(SessionRegistryServiceImpl::kKey), R"([ {"id": "s1", "a": 1} ])");
  testing::runTask(_service->removeSession("nope"));
  EXPECT_EQ(_preferences->getString(SessionRegistryServiceImpl::kKey), R"([ {"id": "s1", "a": 1} ])");

  // A bare text reads as an entry with no attempts and is written back as an object.
  store(R"(["old", {"id": "s1", "a": 1.9}, {"id": "s1"}])");
  // Adding compares only the new id, so both "s1" entries survive; 1.9 is cut to 1 and the missing
  // count reads as 0.
  testing::runTask(_service->addSession("new"));
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"old","a":0},{"id":"s1","a":1},{"id":"s1","a":0},{"id":"new","a":0}])"));
  // Both entries with the id go in a single call.
  testing::runTask(_service->removeSession("s1"));
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"old","a":0},{"id":"new","a":0}])"));

  testing::runTask(_service->clear());
  EXPECT_FALSE(_preferences->contains(SessionRegistryServiceImpl::kKey));
}

TEST_F(RegistryWithClient, QuickStepsRunInTurnAndLoseNothing) {
  // The tasks start as they are called and none is awaited before the next, so they compete for
  // the mutex.
  std::vector<QCoro::Task<>> steps;
  for (int i = 0; i < 20; ++i) {
    steps.push_back(_service->addSession(QStringLiteral("s%1").arg(i)));
  }
  steps.push_back(_service->removeSession("s3"));
  // Twenty adds less one removal leave 19. The removal was started last, so it must find "s3"
  // already in the list.
  ASSERT_TRUE(testing::waitUntil([&] { return stored().is_array() && stored().size() == 19; }));
  for (const auto& entry : stored()) {
    EXPECT_NE(entry["id"], "s3");
  }
}

TEST_F(RegistryWithClient, CorruptValueIsLoggedAndCleared) {
  for (const char* bad :
       {"not json", R"({"id": "s1"})", R"([{"id": 5}])", R"([7])", R"([{"a": 1}])", R"([{"id": "s", "a": "two"}])"}) {
    // Emptied each round, so a message left by the previous text cannot satisfy the check.
    _log.clear();
    store(bad);
    testing::runTask(_service->cleanupAndWaitForOne());
    EXPECT_TRUE(logged("Corrupted session registry, clearing")) << bad;
    EXPECT_FALSE(_preferences->contains(SessionRegistryServiceImpl::kKey)) << bad;
  }
  // A value of another type is just as unreadable.
  _preferences->setBool(SessionRegistryServiceImpl::kKey, true);
  // The read clears the bool and yields an empty list, and the same step then writes the new id.
  testing::runTask(_service->addSession("s1"));
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"s1","a":0}])"));
  EXPECT_EQ(allTerminations(), 0);
}

TEST_F(RegistryWithClient, AStoreThatCannotBeReadKeepsEveryEntry) {
  const char* held = R"([{"id":"s1","a":1},{"id":"s2","a":0}])";
  store(held);
  _preferences->unavailable = true;
  // Goes through every way of reading: both clean-ups, an add and a removal. Each must log its
  // failure and leave the store alone.
  testing::runTask(_service->cleanupAndWaitForOne());
  _service->cleanupOrphanedSessionsAsync();
  testing::runTask(_service->addSession("s3"));
  testing::runTask(_service->removeSession("s1"));
  EXPECT_EQ(allTerminations(), 0);
  EXPECT_FALSE(logged("Corrupted session registry"));
  EXPECT_TRUE(logged("Failed to read session registry"));
  EXPECT_TRUE(logged("Failed to add session to registry"));
  EXPECT_TRUE(logged("Failed to remove session from registry"));

  _preferences->unavailable = false;
  // The text is unchanged, so neither the add nor the removal wrote a list built from a failed
  // read.
  EXPECT_EQ(_preferences->getString(SessionRegistryServiceImpl::kKey), QString::fromUtf8(held));
  // Once readable, the kept sessions are ended after all.
  testing::runTask(_service->cleanupAndWaitForOne());
  // The awaited call ends at the first success, so the other entry may still be on its way out. A
  // count of 1 per id then shows that the failed runs sent nothing.
  ASSERT_TRUE(testing::waitUntil([&] { return stored().is_array() && stored().empty(); }));
  EXPECT_EQ(terminations("s1"), 1);
  EXPECT_EQ(terminations("s2"), 1);
}

TEST_F(RegistryWithClient, CompletesAtTheFirstSuccessWhileOthersGoOn) {
  // "slow-2" starts at 1, so one refusal brings it to 2, which is below the limit of 3 and keeps
  // it listed.
  store(R"([{"id":"slow-1","a":0},{"id":"fast","a":0},{"id":"slow-2","a":1}])");
  _fixture.backend.injectFault({{"path", terminatePath("slow-1")}, {"delay_ms", 600}});
  _fixture.backend.injectFault({{"path", terminatePath("slow-2")},
                                {"delay_ms", 600},
                                {"status", 403},
                                {"json", {{"success", false}, {"error", "refused"}}}});

  testing::runTask(_service->cleanupAndWaitForOne());
  // Only the fast one has ended.
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"slow-1","a":0},{"id":"slow-2","a":1}])"));
  const auto body = Json::parse(
      _fixture.backend.requestsTo(QString::fromStdString(terminatePath("fast")))[0]["body"].get<std::string>());
  EXPECT_EQ(body["reason"], "cleanup");

  // The others end in the background: not found counts as done; a refusal counts an attempt.
  ASSERT_TRUE(testing::waitUntil([&] { return stored().size() == 1; }));
  ASSERT_TRUE(testing::waitUntil([&] { return stored()[0]["a"] == 2; }));
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"slow-2","a":2}])"));
}

TEST_F(RegistryWithClient, AllFailingCompletesAfterTheLastFailureIsRecorded) {
  store(R"([{"id":"x","a":0},{"id":"y","a":0}])");
  refuse("x");
  refuse("y");
  testing::runTask(_service->cleanupAndWaitForOne());
  // No polling is needed: each run stores its count before it lowers the number outstanding, and
  // the caller wakes only when that reaches 0.
  EXPECT_EQ(stored(), Json::parse(R"([{"id":"x","a":1},{"id":"y","a":1}])"));
  EXPECT_EQ(terminations("x"), 1);
  EXPECT_EQ(terminations("y"), 1);
}

TEST_F(RegistryWithClient, EntryIsDroppedAtItsThirdFailure) {
  // Both stand at 2. The refusal takes "x" to 3 and drops it, while "gone" leaves because of its
  // 404.
  store(R"([{"id":"x","a":2},{"id":"gone","a":2}])");
  refuse("x");
  // The stand-in answers 404 for a session it does not know: that counts as done.
  testing::runTask(_service->cleanupAndWaitForOne());
  // The 404 may wake the caller before the refusal of "x" is recorded.
  ASSERT_TRUE(testing::waitUntil([&] { return !stored().is_array() || stored().empty(); }));
  EXPECT_EQ(terminations("x"), 1);

  // The second run finds an empty list, so the count for "x" stays at 1.
  testing::runTask(_service->cleanupAndWaitForOne());
  EXPECT_EQ(terminations("x"), 1);
}

TEST_F(RegistryWithClient, StartUpCleanupRunsInTheBackground) {
  store(R"(["a1", "a2"])");
  _service->cleanupOrphanedSessionsAsync();
  // The start-up call returns nothing to await, so the stored list is the only sign that it has
  // ended.
  ASSERT_TRUE(testing::waitUntil([&] { return stored().is_array() && stored().empty(); }));
  EXPECT_EQ(terminations("a1"), 1);
  EXPECT_EQ(terminations("a2"), 1);
}

}  // namespace
}  // namespace zelk::app
