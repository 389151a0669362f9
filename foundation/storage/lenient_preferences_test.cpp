/*
 * Checks the lenient reader against a real settings file written as raw text, so the types are
 * those the file store infers rather than those a setter recorded. A message handler collects
 * warnings into a global list, which is cleared before each case and then counted. Values of the
 * right type, absent keys and refused keys are checked after the mistyped ones.
 */
#include "foundation/storage/lenient_preferences.h"
#include "foundation/storage/settings_preferences_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zelk::storage {
namespace {

// Global because qInstallMessageHandler takes a plain function pointer, which cannot capture a
// local list.
QStringList gWarnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg) {
    gWarnings << message;
  }
}

// Lines as a user types them into the file, read through the getter of another type.
TEST(LenientPreferences, MistypedValuesReadAsAbsentWithOneWarningNamingTheKey) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("prefs.ini"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "[General]\n"
      "code_entered=yes\n"
      "app_language=true\n"
      "auto_connect_enabled=1\n"
      "favorite_server_ids_v1=7\n"
      "multihop_entry_id_v1=a, b\n"
      "onboarding_complete=true\n");
  // Closing flushes the text to disk before the store opens the same path.
  file.close();
  const SettingsPreferencesStore store(path);
  const LenientPreferences lenient(store);

  struct Case {
    const char* key;
    std::function<bool()> readsAbsent;
  };
  // Each getter differs from the type the line is expected to hold. The line
  // auto_connect_enabled=1, for one, counts as an int, so getBool gives nothing here while getInt
  // gives 1 further down.
  const Case cases[] = {
      {"code_entered", [&] { return !lenient.getBool(QStringLiteral("code_entered")); }},
      {"app_language", [&] { return !lenient.getString(QStringLiteral("app_language")); }},
      {"auto_connect_enabled", [&] { return !lenient.getBool(QStringLiteral("auto_connect_enabled")); }},
      {"favorite_server_ids_v1", [&] { return !lenient.getStringList(QStringLiteral("favorite_server_ids_v1")); }},
      {"multihop_entry_id_v1", [&] { return !lenient.getString(QStringLiteral("multihop_entry_id_v1")); }},
      {"onboarding_complete", [&] { return !lenient.getInt(QStringLiteral("onboarding_complete")); }},
  };
  const auto previous = qInstallMessageHandler(recordWarning);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    gWarnings.clear();
    EXPECT_TRUE(c.readsAbsent());
    // ASSERT, since the next line indexes the first warning and needs it to exist.
    ASSERT_EQ(gWarnings.size(), 1);
    EXPECT_TRUE(gWarnings[0].contains(QLatin1String(c.key))) << gWarnings[0].toStdString();
  }

  // Values of the asked type, and absent keys, pass as the store gives them, silently.
  gWarnings.clear();
  EXPECT_EQ(lenient.getBool(QStringLiteral("onboarding_complete")), true);
  EXPECT_EQ(lenient.getString(QStringLiteral("code_entered")), QStringLiteral("yes"));
  EXPECT_EQ(lenient.getInt(QStringLiteral("auto_connect_enabled")), 1);
  // An absent key returns at the contains check, before a getter could throw, hence no warning.
  EXPECT_EQ(lenient.getBool(QStringLiteral("never_set")), std::nullopt);
  EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(QLatin1Char('\n')).toStdString();
  qInstallMessageHandler(previous);

  // A key no store can keep is the caller's mistake, not the file's.
  EXPECT_THROW((void)lenient.getBool(QStringLiteral("a/b")), PreferencesError);
}

}  // namespace
}  // namespace zelk::storage
