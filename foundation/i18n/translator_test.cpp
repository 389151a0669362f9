/*
 * Runs the translator against JSON files in a directory found through the ZELK_SOURCE_DIR
 * environment variable. One table covers lookup, fallback and placeholders, another the choice of
 * a locale from the system's languages; separate tests cover loading, the change signal and the
 * record of missing keys. Except for the test of the shared instance, the tests build their own
 * Translator, so tables and locale do not carry over. Two tests swap the process-wide message
 * handler and put the previous one back.
 */
#include "foundation/i18n/translator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace zelk::i18n {
namespace {

// With ZELK_SOURCE_DIR unset the path starts at the root of the file system instead of the source
// tree.
QString testData() { return QString::fromLocal8Bit(qgetenv("ZELK_SOURCE_DIR")) + "/foundation/i18n/testdata"; }

// One lookup with its arguments. The title becomes part of the test's name, so it must be unique
// and consist of letters, digits and underscores.
struct TrCase {
  const char* title;
  QString locale;
  QString key;
  QStringList args;
  QMap<QString, QString> named;
  QString expected;
};

class TranslatorTest : public ::testing::TestWithParam<TrCase> {};

TEST_P(TranslatorTest, Translates) {
  const TrCase& c = GetParam();
  Translator translator;
  // Checked first, since a file that failed to load would otherwise show up as puzzling fallback
  // texts.
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  translator.setLocale(c.locale);
  EXPECT_EQ(translator.tr(c.key, c.args, c.named), c.expected);
}

// A key that stops at an object or a number counts as missing, just like one that goes on past a
// text. In the row whose arguments contain braces, "{} of {total} from {}" takes "{}", "{}" and
// "{total}" in turn, and the result keeps them as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslatorTest,
    ::testing::Values(
        TrCase{"top_level_nested", "en", "app.title", {}, {}, "Zelk"},
        TrCase{"nested", "en", "settings.kill_switch", {}, {}, "Kill switch"},
        TrCase{"deeply_nested", "en", "settings.language.label", {}, {}, "Language"},
        TrCase{"russian", "ru", "settings.kill_switch", {}, {}, "Блокировка сети"},
        TrCase{"positional", "ru", "home.greeting", {"Мир"}, {}, "Привет, Мир!"},
        TrCase{"named", "en", "home.servers", {}, {{"count", "12"}, {"country", "Japan"}}, "12 servers in Japan"},
        TrCase{"positional_in_order_with_named",
               "en",
               "home.mixed",
               {"3", "Tokyo"},
               {{"total", "9"}},
               "3 of 9 from Tokyo"},
        TrCase{"missing_arguments_stay_visible", "en", "home.mixed", {"3"}, {}, "3 of {total} from {}"},
        TrCase{"arguments_are_not_expanded_again",
               "en",
               "home.mixed",
               {"{}", "{total}"},
               {{"total", "{}"}},
               "{} of {} from {total}"},
        TrCase{"falls_back_to_english", "ru", "home.only_english", {}, {}, "Only in English"},
        TrCase{"unknown_locale_uses_english", "de", "settings.kill_switch", {}, {}, "Kill switch"},
        TrCase{"missing_everywhere_gives_key", "ru", "home.nowhere", {"x"}, {}, "home.nowhere"},
        TrCase{"object_is_not_a_text", "en", "settings", {}, {}, "settings"},
        TrCase{"number_is_not_a_text", "en", "number", {}, {}, "number"},
        TrCase{"path_through_a_text", "en", "app.title.more", {}, {}, "app.title.more"},
        TrCase{"empty_key", "en", "", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(TranslatorLoadTest, BrokenFilesAreReportedAndLeftOut) {
  Translator translator;
  const QStringList problems = translator.load(testData(), {"en", "broken", "array", "absent"});
  // Problems come in the order of the requested locales, which the indexes below rely on; "en"
  // loads and adds none.
  ASSERT_EQ(problems.size(), 3);
  EXPECT_TRUE(problems[0].contains("broken.json") && problems[0].contains("parse")) << problems[0].toStdString();
  EXPECT_TRUE(problems[1].contains("array.json") && problems[1].contains("not a JSON object"))
      << problems[1].toStdString();
  EXPECT_TRUE(problems[2].contains("absent.json")) << problems[2].toStdString();
  // A locale whose file did not parse has no table, so the text comes from the default fallback
  // "en".
  translator.setLocale("broken");
  EXPECT_EQ(translator.tr("settings.kill_switch"), "Kill switch");
}

TEST(TranslatorLoadTest, ReloadReplacesTheTables) {
  Translator translator;
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  EXPECT_EQ(translator.tr("app.title"), "Zelk");
  // Makes Russian the one table and the fallback, while the current locale is still "en", whose
  // table is gone. "app.title" is then found nowhere and comes back as its key;
  // "settings.kill_switch" comes from the fallback.
  translator.load(testData(), {"ru"}, "ru");
  EXPECT_EQ(translator.tr("app.title"), "app.title");
  EXPECT_EQ(translator.tr("settings.kill_switch"), "Блокировка сети");
}

TEST(TranslatorLocaleTest, AnnouncesOnlyRealChanges) {
  Translator translator;
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  EXPECT_EQ(translator.locale(), "en");
  // Setting "en" over the default "en" and "ru" for the second time emit nothing, so one signal is
  // left of the three calls.
  QSignalSpy spy(&translator, &Translator::localeChanged);
  translator.setLocale("en");
  translator.setLocale("ru");
  translator.setLocale("ru");
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), "ru");
  EXPECT_EQ(translator.locale(), "ru");
}

struct SystemCase {
  const char* title;
  QStringList uiLanguages;
  QString expected;
};

class TranslatorSystemLocaleTest : public ::testing::TestWithParam<SystemCase> {};

TEST_P(TranslatorSystemLocaleTest, FollowsTheFirstInterfaceLanguageWhenItHasTranslations) {
  Translator translator;
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  EXPECT_EQ(translator.localeFor(GetParam().uiLanguages), GetParam().expected);
}

// The region does not matter and both separators are read, so "ru-RU", "ru_RU" and "ru-KZ" give
// "ru". An empty list, "C" and an unreadable name give the fallback.
INSTANTIATE_TEST_SUITE_P(Cases, TranslatorSystemLocaleTest,
                         ::testing::Values(SystemCase{"russian_region", {"ru-RU"}, "ru"},
                                           SystemCase{"russian_underscore", {"ru_RU"}, "ru"},
                                           SystemCase{"russian_elsewhere", {"ru-KZ", "kk-KZ"}, "ru"},
                                           SystemCase{"bare_russian", {"ru"}, "ru"},
                                           SystemCase{"english_region", {"en-GB"}, "en"},
                                           SystemCase{"other_language", {"de-DE"}, "en"},
                                           SystemCase{"russian_second_counts_not", {"uk-UA", "ru-RU"}, "en"},
                                           SystemCase{"posix_c_locale", {"C"}, "en"},
                                           SystemCase{"nothing_known", {}, "en"}, SystemCase{"garbage", {"??"}, "en"}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(TranslatorSystemLocaleTest, ALanguageWhoseFileDidNotLoadGetsTheFallback) {
  Translator translator;
  (void)translator.load(testData(), {"en", "broken"});
  // No "ru" table was asked for above, so QLocale knows the language but the translator has no
  // texts for it.
  EXPECT_EQ(translator.localeFor({"ru-RU"}), "en");
}

// Global because a Qt message handler is a plain function pointer and can carry no state of its
// own.
QStringList g_warnings;

// Takes the place of the usual output while installed, so messages of other levels are dropped.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg) {
    g_warnings << message;
  }
}

TEST(TranslatorLocaleTest, MissingKeyIsLoggedOnce) {
  Translator translator;
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  // The list outlives a test, and another test that installs the same handler leaves its warnings
  // in it.
  g_warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
  EXPECT_EQ(translator.tr("home.absent"), "home.absent");
  EXPECT_EQ(translator.tr("home.absent"), "home.absent");
  EXPECT_EQ(translator.tr("home.greeting", {"x"}), "Hello, x!");
  // Put back before the ASSERT below, which leaves the test when it fails and would otherwise keep
  // the handler installed.
  qInstallMessageHandler(previous);
  ASSERT_EQ(g_warnings.size(), 1);
  EXPECT_TRUE(g_warnings[0].contains("home.absent"));
}

// What showed as a raw key is kept in order for whoever checks the screens; a found key and one
// found only in the fallback are not in it, and a load starts the list anew.
TEST(TranslatorLocaleTest, KeepsTheKeysThatShowedAsThemselves) {
  Translator translator;
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  translator.setLocale("ru");
  const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
  EXPECT_EQ(translator.tr("home.second_absent"), "home.second_absent");
  EXPECT_EQ(translator.tr("home.greeting", {"x"}), "Привет, x!");
  EXPECT_EQ(translator.tr("home.only_english"), "Only in English");
  EXPECT_EQ(translator.tr("home.absent"), "home.absent");
  // A repeat adds no second entry and does not move the key, so "home.second_absent" stays ahead
  // of "home.absent".
  EXPECT_EQ(translator.tr("home.second_absent"), "home.second_absent");
  qInstallMessageHandler(previous);
  EXPECT_EQ(translator.missingKeys(), (QStringList{"home.second_absent", "home.absent"}));
  ASSERT_TRUE(translator.load(testData()).isEmpty());
  EXPECT_TRUE(translator.missingKeys().isEmpty());
}

TEST(TranslatorLocaleTest, FreeShorthandUsesTheSharedInstance) {
  Translator& shared = Translator::instance();
  EXPECT_EQ(&shared, &Translator::instance());
  ASSERT_TRUE(shared.load(testData()).isEmpty());
  shared.setLocale("ru");
  EXPECT_EQ(tr("home.greeting", {"Ана"}), "Привет, Ана!");
  // Also leaves the shared instance, which outlives the test, at its default locale; the loaded
  // tables stay in it.
  shared.setLocale("en");
  EXPECT_EQ(tr("home.greeting", {"Ana"}), "Hello, Ana!");
}

TEST(TranslatorLocaleTest, ShippedTranslationsLoad) {
  Translator translator;
  const QString assets = QString::fromLocal8Bit(qgetenv("ZELK_SOURCE_DIR")) + "/assets/translations";
  // Covers the default locales "en" and "ru"; whether both have the same keys is not compared.
  EXPECT_EQ(translator.load(assets), QStringList{});
}

}  // namespace
}  // namespace zelk::i18n
