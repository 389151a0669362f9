/*
 * Holds one set of contract tests and runs it against both the in-memory store and the
 * settings-file store, so the two cannot drift apart in typing, key rules or removal. A StoreKind
 * supplies a name and a factory; the fixture calls the factory for each test with a fresh
 * temporary directory, and the tests see only the PreferencesStore interface.
 */
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/preferences_test_values.h"
#include "foundation/storage/settings_preferences_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace zelk::storage {
namespace {

using testing::expectOtherGettersThrow;
using testing::get;
using testing::put;
using testing::trickyValues;

struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<PreferencesStore>(const QString& dir)> make;
  // GoogleTest finds this by argument lookup and prints the name; without it, a failure would show
  // the parameter as raw bytes.
  friend void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }
};

class PreferencesContractTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs with a null store.
    ASSERT_TRUE(_dir.isValid());
    _store = GetParam().make(_dir.path());
  }

  QTemporaryDir _dir;
  // Declared after _dir and so destroyed before it: the store is gone by the time the directory is
  // deleted.
  std::unique_ptr<PreferencesStore> _store;
};

TEST_P(PreferencesContractTest, EveryTypeRoundTripsAndKeepsItsType) {
  for (const auto& [key, value] : trickyValues()) {
    put(*_store, key, value);
  }
  // A second loop, so each value is read after all the others were written and a key that
  // overwrote another would show.
  for (const auto& [key, value] : trickyValues()) {
    EXPECT_TRUE(_store->contains(key)) << key.toStdString();
    EXPECT_EQ(get(*_store, key, value), value) << key.toStdString();
    expectOtherGettersThrow(*_store, key, value);
  }
}

TEST_P(PreferencesContractTest, OverwriteReplacesValueAndType) {
  _store->setString(QStringLiteral("k"), QStringLiteral("text"));
  // No remove in between: the setter alone must drop the string, or the getString below would
  // still find it.
  _store->setInt(QStringLiteral("k"), 5);
  EXPECT_EQ(_store->getInt(QStringLiteral("k")), 5);
  EXPECT_THROW((void)_store->getString(QStringLiteral("k")), PreferencesError);
  _store->setStringList(QStringLiteral("k"), {QStringLiteral("x")});
  EXPECT_EQ(_store->getStringList(QStringLiteral("k")), QStringList{QStringLiteral("x")});
}

TEST_P(PreferencesContractTest, AbsentKeyReadsAsNothing) {
  const QString key = QStringLiteral("never_written");
  EXPECT_FALSE(_store->contains(key));
  EXPECT_EQ(_store->getBool(key), std::nullopt);
  EXPECT_EQ(_store->getInt(key), std::nullopt);
  EXPECT_EQ(_store->getString(key), std::nullopt);
  EXPECT_EQ(_store->getStringList(key), std::nullopt);
}

TEST_P(PreferencesContractTest, RemoveTakesOnlyThatKey) {
  _store->setBool(QStringLiteral("code_entered"), true);
  _store->setBool(QStringLiteral("onboarding_complete"), true);
  _store->remove(QStringLiteral("code_entered"));
  // Removing a key that was never set must neither throw nor disturb the others.
  _store->remove(QStringLiteral("not_there"));
  EXPECT_FALSE(_store->contains(QStringLiteral("code_entered")));
  EXPECT_EQ(_store->getBool(QStringLiteral("code_entered")), std::nullopt);
  EXPECT_EQ(_store->getBool(QStringLiteral("onboarding_complete")), true);
}

TEST_P(PreferencesContractTest, ClearRemovesEveryKey) {
  for (const auto& [key, value] : trickyValues()) {
    put(*_store, key, value);
  }
  _store->clear();
  for (const auto& [key, value] : trickyValues()) {
    EXPECT_FALSE(_store->contains(key)) << key.toStdString();
  }
  // Clearing empties the store but must leave it usable for new writes.
  _store->setInt(QStringLiteral("after_clear"), 1);
  EXPECT_EQ(_store->getInt(QStringLiteral("after_clear")), 1);
}

TEST_P(PreferencesContractTest, KeysThatCannotBeKeptApartAreRefused) {
  // A valid neighbour of the refused keys. It is read again at the end, to show that none of them,
  // "/a" for instance, was folded into "a" and removed or overwrote it.
  _store->setBool(QStringLiteral("a"), true);
  for (const QString& key : {QString(), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("/a")}) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_THROW(_store->setBool(key, true), PreferencesError);
    // The key is refused whatever the value, even an empty list.
    EXPECT_THROW(_store->setStringList(key, {}), PreferencesError);
    EXPECT_THROW((void)_store->getString(key), PreferencesError);
    EXPECT_THROW((void)_store->contains(key), PreferencesError);
    EXPECT_THROW(_store->remove(key), PreferencesError);
  }
  EXPECT_EQ(_store->getBool(QStringLiteral("a")), true);
}

TEST_P(PreferencesContractTest, TypeErrorNamesKeyAndTypes) {
  _store->setInt(QStringLiteral("auto_connect_enabled"), 1);
  try {
    (void)_store->getBool(QStringLiteral("auto_connect_enabled"));
    FAIL() << "expected a PreferencesError";
  } catch (const PreferencesError& error) {
    // Traced through preferenceAs: setInt stored alternative 1, named "an int", and the getter
    // wanted alternative 0, named "a bool".
    EXPECT_STREQ(error.what(), "Preference \"auto_connect_enabled\" holds an int, not a bool");
  }
}

// The last lambda turns the kind's name into the test name suffix, where GoogleTest accepts only
// letters, digits and underscores, hence "settings_file". A new store joins the contract by adding
// a StoreKind here.
INSTANTIATE_TEST_SUITE_P(
    Stores, PreferencesContractTest,
    ::testing::Values(StoreKind{"memory", [](const QString&) { return std::make_unique<MemoryPreferencesStore>(); }},
                      StoreKind{"settings_file",
                                [](const QString& dir) {
                                  return std::make_unique<SettingsPreferencesStore>(dir + QStringLiteral("/prefs.ini"));
                                }}),
    [](const ::testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::storage
