// The five tabs of the shell in the real root view, signed in against the stand-ins, with the
// program's texts and faces and its state holders: drawn at every picture case, each tab must
// show its content, leave no widget frozen and show no translation key in place of a text.

#include "app/e2e/e2e_app.h"

#include "app/core/widgets/reference_images.h"
#include "app/features/devices/device_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/settings/settings_bloc.h"
#include "foundation/i18n/translator.h"
#include "foundation/view/provider.h"

#include <cstdio>

namespace zelk::e2e {
namespace {

using Tabs = app::MainShellNavigator;

class ShellPicturesTest : public E2eTest {};

TEST_F(ShellPicturesTest, EveryTabDrawsItsTextsAtEveryPictureCase) {
  const struct {
    int tab;
    const char* screen;
    const char* name;
  } tabs[] = {{Tabs::kServersTab, "ServersScreen", "servers"},
              {Tabs::kDevicesTab, "DevicesScreen", "devices"},
              {Tabs::kHomeTab, "HomeScreen", "home"},
              {Tabs::kProfileTab, "ProfileFlowScreen", "profile"},
              {Tabs::kSettingsTab, "SettingsScreen", "settings"}};
  const auto& translator = i18n::Translator::instance();
  // Each key is reported once, where it first showed.
  qsizetype reported = 0;
  for (const auto& c : ui::testing::kPictureCases) {
    SCOPED_TRACE(c.name);
    const ui::testing::ScopedLocale language{QString::fromLatin1(c.locale)};
    ASSERT_NO_FATAL_FAILURE(openSignedInShell(c.size, QStringLiteral("ZELK-DEMO-PREM-0001")));
    // The tabs are drawn with the account's data in: the servers and this device.
    QWidget* home = find(QStringLiteral("HomeScreen"));
    auto servers = view::Provider<servers::ServerBloc>::of(home);
    auto devices = view::Provider<devices::DeviceBloc>::of(home);
    ASSERT_TRUE(servers && devices);
    devices->add(devices::LoadDevices{});
    ASSERT_TRUE(waitFor(
        [&] {
          const auto& list = servers->state().servers();
          return list && !list->empty() && devices->state().connectedCount() >= 1;
        },
        60000));

    for (const auto& tab : tabs) {
      SCOPED_TRACE(tab.name);
      const QString screenName = QString::fromLatin1(tab.screen);
      ASSERT_TRUE(showTab(tab.tab, screenName));
      if (tab.tab == Tabs::kSettingsTab) {
        // The rows show off until the settings are read from the keychain, which a loaded machine
        // takes seconds over; the picture shows what was read.
        auto settings = view::Provider<settings::SettingsBloc>::of(find(screenName));
        ASSERT_TRUE(settings);
        ASSERT_TRUE(
            waitFor([&] { return std::holds_alternative<settings::SettingsLoaded>(settings->state()); }, 60000));
      }
      settle(900);
      const QImage shot = screenshot();
      ui::testing::saveReference(shot, QStringLiteral("e2e_shell_%1_%2").arg(tab.name, c.name));

      // Above the bottom bar of phones and tablets, beside the sidebar of desktops.
      QWidget* screen = find(screenName);
      ASSERT_NE(screen, nullptr);
      QRect area(screen->mapTo(window(), QPoint(0, 0)), screen->size());
      if (QWidget* bar = find(QStringLiteral("glass_bottom_nav"))) {
        area.setBottom(bar->mapTo(window(), QPoint(0, 0)).y() - 1);
      }
      const double light = lightShare(shot, area);
      std::printf("[ figures  ] %s %s: light %.4f\n", c.name, tab.name, light);
      EXPECT_GT(light, 0.002) << "blank";
      const QStringList frozen = frozenWidgets(screen);
      EXPECT_TRUE(frozen.isEmpty()) << frozen.join(", ").toStdString();
      const QStringList keys = translator.missingKeys().mid(reported);
      reported = translator.missingKeys().size();
      EXPECT_TRUE(keys.isEmpty()) << "shown as keys: " << keys.join(", ").toStdString();
    }
    closeApp();
  }
}

}  // namespace
}  // namespace zelk::e2e
