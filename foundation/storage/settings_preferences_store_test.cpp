/*
 * Checks the INI-backed store against real files in a temporary folder created for each test. Some
 * tests write through one store and read through another, or inspect the file's bytes directly, so
 * the result does not rest on the writing object alone. Others prepare the file by hand to pin
 * down how foreign text and malformed lines are treated. The shared tricky values cover the round
 * trip of types.
 */
#include "foundation/storage/preferences_test_values.h"
#include "foundation/storage/settings_preferences_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace zelk::storage {
namespace {

using testing::get;
using testing::put;
using testing::trickyValues;

class SettingsPreferencesStoreTest : public ::testing::Test {
 protected:
  // Without a valid folder the paths below would be meaningless, so the test stops here.
  void SetUp() override { ASSERT_TRUE(_dir.isValid()); }

  [[nodiscard]] QString path() const { return _dir.filePath(QStringLiteral("prefs.ini")); }

  // Reads the file without going through the store. A file that cannot be opened gives empty
  // bytes.
  [[nodiscard]] QByteArray fileText() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void writeFile(const QByteArray& text) const {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }

  QTemporaryDir _dir;
};

TEST_F(SettingsPreferencesStoreTest, ValuesSurviveReopeningTheFileWithTheirTypes) {
  {
    // The inner scope destroys the writing store before the file is opened again.
    SettingsPreferencesStore store(path());
    for (const auto& [key, value] : trickyValues()) {
      put(store, key, value);
    }
  }
  SettingsPreferencesStore reopened(path());
  for (const auto& [key, value] : trickyValues()) {
    ASSERT_TRUE(reopened.contains(key)) << key.toStdString();
    // Comparing variants checks the type as well as the content: the text "42" must not come back
    // as the number 42.
    EXPECT_EQ(get(reopened, key, value), value) << key.toStdString();
    testing::expectOtherGettersThrow(reopened, key, value);
  }
}

TEST_F(SettingsPreferencesStoreTest, EveryChangeIsOnDiskWhenTheCallReturns) {
  SettingsPreferencesStore store(path());

  store.setBool(QStringLiteral("code_entered"), true);
  // The store is still alive here, so the text must have been written by the setter and not by the
  // destructor. A bool is stored as bare JSON, hence the exact match.
  EXPECT_TRUE(fileText().contains("code_entered=true")) << fileText().toStdString();

  store.setStringList(QStringLiteral("favorite_server_ids_v1"), {QStringLiteral("s1")});
  // Only the key is looked for, because the INI format escapes the quotes inside the JSON list.
  EXPECT_TRUE(fileText().contains("favorite_server_ids_v1")) << fileText().toStdString();

  store.remove(QStringLiteral("code_entered"));
  EXPECT_FALSE(fileText().contains("code_entered")) << fileText().toStdString();

  store.clear();
  EXPECT_FALSE(fileText().contains("favorite_server_ids_v1")) << fileText().toStdString();
  EXPECT_FALSE(SettingsPreferencesStore(path()).contains(QStringLiteral("favorite_server_ids_v1")));
}

TEST_F(SettingsPreferencesStoreTest, MissingFolderIsCreated) {
  const QString nested = _dir.filePath(QStringLiteral("a/b/prefs.ini"));
  // Neither a nor a/b exists yet. The temporary store is gone after this statement, and a second
  // one reads the value.
  SettingsPreferencesStore(nested).setInt(QStringLiteral("n"), 3);
  EXPECT_EQ(SettingsPreferencesStore(nested).getInt(QStringLiteral("n")), 3);
}

TEST_F(SettingsPreferencesStoreTest, WriteThatCannotReachTheDiskThrows) {
  // A file where the folder should be: no one, root included, can create the file.
  QFile blocker(_dir.filePath(QStringLiteral("blocker")));
  // Opening for writing creates the empty file that then stands in the folder's place.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SettingsPreferencesStore store(_dir.filePath(QStringLiteral("blocker/prefs.ini")));

  EXPECT_THROW(store.setBool(QStringLiteral("code_entered"), true), PreferencesError);
  // clear() syncs even when there is nothing to remove, so it reports the unwritable path as well.
  EXPECT_THROW(store.clear(), PreferencesError);
}

TEST_F(SettingsPreferencesStoreTest, ValuesWrittenByHandReadAsTheyLook) {
  // QSettings keeps keys without a group under [General], so they are read without a prefix. In
  // decode, ru is not JSON and stays text, true and 7 parse as bool and int, the INI reader strips
  // the quotes around node 7, and a, b arrives as a list.
  writeFile(
      "[General]\n"
      "app_language=ru\n"
      "auto_connect_enabled=true\n"
      "multihop_entry_id_v1=\"node 7\"\n"
      "count=7\n"
      "ids=a, b\n");
  const SettingsPreferencesStore store(path());

  EXPECT_EQ(store.getString(QStringLiteral("app_language")), QStringLiteral("ru"));
  EXPECT_EQ(store.getBool(QStringLiteral("auto_connect_enabled")), true);
  EXPECT_EQ(store.getString(QStringLiteral("multihop_entry_id_v1")), QStringLiteral("node 7"));
  EXPECT_EQ(store.getInt(QStringLiteral("count")), 7);
  EXPECT_EQ(store.getStringList(QStringLiteral("ids")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  // Unquoted true is a bool, so asking for it as a string is a type mismatch.
  EXPECT_THROW((void)store.getString(QStringLiteral("auto_connect_enabled")), PreferencesError);
}

TEST_F(SettingsPreferencesStoreTest, LineThatIsNoSettingDoesNotStopWrites) {
  // The last line has no equals sign, which makes QSettings report a format error. _sync throws
  // only for an access error, so the write below must succeed.
  writeFile(
      "[General]\n"
      "app_language=ru\n"
      "this line is no setting\n");
  SettingsPreferencesStore store(path());

  EXPECT_NO_THROW(store.setBool(QStringLiteral("onboarding_complete"), true));

  const SettingsPreferencesStore reopened(path());
  // The valid line from before must survive the rewrite of the file.
  EXPECT_EQ(reopened.getString(QStringLiteral("app_language")), QStringLiteral("ru"));
  EXPECT_EQ(reopened.getBool(QStringLiteral("onboarding_complete")), true);
}

TEST_F(SettingsPreferencesStoreTest, DefaultFileIsInTheUsersConfigLocation) {
  const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Zelk/zelk_vpn_mobile.ini");
  // Both paths are normalised, so differences in separators do not matter.
  EXPECT_EQ(QDir::cleanPath(SettingsPreferencesStore::defaultFilePath()), QDir::cleanPath(expected));
}

}  // namespace
}  // namespace zelk::storage
