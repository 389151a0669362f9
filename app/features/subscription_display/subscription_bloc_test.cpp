/*
 * Runs the bloc with the mock repository and translation files written to a temporary directory.
 * The tests check how the two loads add up to one state, which states are published on the way,
 * and that an untouched list is shared rather than rebuilt.
 */
#include "app/features/subscription_display/subscription_bloc.h"

#include "foundation/i18n/translator.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace zelk::plans {
namespace {

void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

class SubscriptionBlocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    QByteArray en = R"({"v2": {"premium_tariff": {)";
    QByteArray ru = en;
    const char* names[] = {"devices", "zero_logs",   "protocol", "kill_switch",
                           "tcp",     "obfuscation", "speed",    "platforms"};
    // Writes the same eight keys to both files, with a comma before each but the first. For i = 0
    // the English entry is "feature_devices": "en devices", so a text shows both its language and
    // its key.
    for (int i = 0; i < 8; ++i) {
      const QByteArray sep = i == 0 ? "" : ",";
      en += sep + "\"feature_" + names[i] + "\": \"en " + names[i] + "\"";
      ru += sep + "\"feature_" + names[i] + "\": \"ru " + names[i] + "\"";
    }
    // Closes premium_tariff, v2 and the outer object.
    en += "}}}";
    ru += "}}}";
    writeFile(_dir.filePath("en.json"), en);
    writeFile(_dir.filePath("ru.json"), ru);
    ASSERT_TRUE(i18n::Translator::instance().load(_dir.path()).isEmpty());
  }
  // The translator is one instance shared by all tests, so a changed language must not outlast its
  // test.
  void TearDown() override { i18n::Translator::instance().setLocale("en"); }

  QTemporaryDir _dir;
};

TEST_F(SubscriptionBlocTest, BothLoadsComposeIntoOneState) {
  i18n::Translator::instance().setLocale("ru");
  SubscriptionBloc bloc(std::make_shared<MockSubscriptionRepository>());
  std::vector<SubscriptionState> seen;
  auto subscription = bloc.listen([&](const SubscriptionState& s) { seen.push_back(s); });
  bloc.add(LoadPlans{});
  bloc.add(LoadFeatures{});
  ASSERT_TRUE(
      testing::waitUntil([&] { return bloc.state().features().size() == 8 && !bloc.state().plans().isEmpty(); }));
  // The state holds finished texts, not keys, so the Russian ones checked below survive this
  // switch.
  i18n::Translator::instance().setLocale("en");

  const auto& state = bloc.state();
  EXPECT_FALSE(state.isLoading());
  ASSERT_EQ(state.plans().size(), 2);
  EXPECT_EQ(state.plans()[0].id, "yearly");
  EXPECT_EQ(state.plans()[0].savings, QStringLiteral("Экономия 25%"));
  EXPECT_TRUE(state.plans()[0].isHighlighted);
  EXPECT_EQ(state.plans()[1].id, "monthly");
  EXPECT_EQ(state.plans()[1].yearlyTotal, "4788 RUB в год");
  EXPECT_FALSE(state.plans()[1].savings.has_value());
  EXPECT_EQ(state.features(), (QStringList{"ru devices", "ru zero_logs", "ru protocol", "ru kill_switch", "ru tcp",
                                           "ru obfuscation", "ru speed", "ru platforms"}));
  // Each load announces its start and its end, also where two states look alike.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].isLoading());
  EXPECT_FALSE(seen[1].isLoading());
  EXPECT_TRUE(seen[2].isLoading());
  // The plans are already there when the second load announces its start, so neither load has
  // dropped the other's result.
  EXPECT_EQ(seen[2].plans().size(), 2);
  EXPECT_FALSE(seen[3].isLoading());
}

TEST_F(SubscriptionBlocTest, ListNotReplacedIsCarriedOverAsTheSameList) {
  SubscriptionBloc bloc(std::make_shared<MockSubscriptionRepository>());
  bloc.add(LoadPlans{});
  ASSERT_TRUE(testing::waitUntil([&] { return !bloc.state().plans().isEmpty() && !bloc.state().isLoading(); }));
  const QList<SubscriptionPlan> before = bloc.state().plans();
  bloc.add(LoadFeatures{});
  ASSERT_TRUE(testing::waitUntil([&] { return bloc.state().features().size() == 8; }));
  // Checks that both lists use the same storage; equal content alone would not pass.
  EXPECT_TRUE(bloc.state().plans().isSharedWith(before));
  EXPECT_EQ(bloc.state().features().front(), "en devices");
}

}  // namespace
}  // namespace zelk::plans
