/*
 * Tests the repository over the real datasource and an in-memory store, and once over a datasource
 * that throws. The fixture collects log lines, so a test can tell a normal default from one caused
 * by an error. Each test gets a new fixture and so starts with its own store and log list.
 */
#include "app/features/multihop/multihop_repository_impl.h"

#include "app/core/services/logger.h"
#include "foundation/storage/memory_preferences_store.h"

#include <gtest/gtest.h>

namespace zelk::multihop {
namespace {

using Ds = MultihopLocalDatasourceImpl;

class MultihopRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::Logger::setSink([this](const QString& line) { logged.append(line); });
  }
  // The sink captures the fixture, so it must be removed before the fixture and its list are
  // destroyed.
  void TearDown() override { app::Logger::setSink({}); }

  // Must stay declared above repository, whose initializer uses it; members are initialized in
  // declaration order.
  std::shared_ptr<storage::MemoryPreferencesStore> prefs = std::make_shared<storage::MemoryPreferencesStore>();
  MultihopRepositoryImpl repository{std::make_shared<Ds>(prefs)};
  QStringList logged;
};

TEST_F(MultihopRepositoryTest, ReadsSelections) {
  struct Case {
    const char* name;
    std::optional<bool> enabled;
    std::optional<QString> entry;
    std::optional<QString> middle;
    std::optional<QString> exit;
    bool hasAtLeastTwo;
    bool valid;
  };
  // An unset optional means the key is not written at all. The "not enabled" row separates the two
  // checks: both ends are there, so hasAtLeastTwo is true, yet isValid is false because of the
  // flag.
  const std::vector<Case> cases = {
      {"fresh store", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
      {"empty exit", true, QStringLiteral("nl-1"), std::nullopt, QStringLiteral(""), false, false},
      {"two hops", true, QStringLiteral("nl-1"), std::nullopt, QStringLiteral("de-1"), true, true},
      {"three hops", true, QStringLiteral("nl-1"), QStringLiteral("fr-1"), QStringLiteral("de-1"), true, true},
      {"not enabled", false, QStringLiteral("nl-1"), std::nullopt, QStringLiteral("de-1"), true, false},
      {"no entry", true, std::nullopt, std::nullopt, QStringLiteral("de-1"), false, false},
  };
  for (const auto& c : cases) {
    // Without this, keys from the previous row would remain, as each row writes only the values it
    // has.
    prefs->clear();
    if (c.enabled) prefs->setBool(Ds::kEnabledKey, *c.enabled);
    if (c.entry) prefs->setString(Ds::kEntryKey, *c.entry);
    if (c.middle) prefs->setString(Ds::kMiddleKey, *c.middle);
    if (c.exit) prefs->setString(Ds::kExitKey, *c.exit);
    const auto selection = repository.load();
    EXPECT_EQ(selection, (MultihopSelection{c.enabled.value_or(false), c.entry, c.middle, c.exit})) << c.name;
    EXPECT_EQ(selection.hasAtLeastTwo(), c.hasAtLeastTwo) << c.name;
    EXPECT_EQ(selection.isValid(), c.valid) << c.name;
  }
  // Missing keys are an ordinary state, so not even the fresh store may have logged anything.
  EXPECT_TRUE(logged.isEmpty());
}

TEST_F(MultihopRepositoryTest, WrongTypeGivesTheDefaultAndLogs) {
  // A text in place of the boolean makes the load fail. Both ids below are fine by themselves,
  // which shows that no partly read selection is returned.
  prefs->setString(Ds::kEnabledKey, QStringLiteral("true"));
  prefs->setString(Ds::kEntryKey, QStringLiteral("nl-1"));
  prefs->setString(Ds::kExitKey, QStringLiteral("de-1"));
  EXPECT_EQ(repository.load(), MultihopSelection{});
  ASSERT_FALSE(logged.isEmpty());
  EXPECT_TRUE(logged.first().contains(QStringLiteral("Failed to load multihop selection")));
}

TEST_F(MultihopRepositoryTest, ClearRemovesTheFourKeysOnly) {
  prefs->setBool(Ds::kEnabledKey, true);
  prefs->setString(Ds::kEntryKey, QStringLiteral("nl-1"));
  prefs->setString(Ds::kMiddleKey, QStringLiteral("fr-1"));
  prefs->setString(Ds::kExitKey, QStringLiteral("de-1"));
  // An unrelated key, there to prove that clear removes single keys and does not empty the store.
  prefs->setBool(QStringLiteral("code_entered"), true);
  repository.clear();
  for (const auto& key : {Ds::kEnabledKey, Ds::kEntryKey, Ds::kMiddleKey, Ds::kExitKey}) {
    EXPECT_FALSE(prefs->contains(key)) << key.toStdString();
  }
  EXPECT_TRUE(prefs->contains(QStringLiteral("code_entered")));
  EXPECT_FALSE(repository.load().isValid());
}

TEST_F(MultihopRepositoryTest, AFailingClearIsLoggedNotThrown) {
  // Replaces the datasource to force the error path. The load override is needed only because the
  // base method is pure virtual; this test calls clear alone.
  struct Failing final : MultihopLocalDatasource {
    MultihopSelectionDto load() const override { throw storage::PreferencesError("unreadable"); }
    void clear() override { throw storage::PreferencesError("read-only"); }
  };
  MultihopRepositoryImpl failing(std::make_shared<Failing>());
  EXPECT_NO_THROW(failing.clear());
  ASSERT_FALSE(logged.isEmpty());
  EXPECT_TRUE(logged.first().contains(QStringLiteral("Failed to clear multihop selection")));
}

}  // namespace
}  // namespace zelk::multihop
