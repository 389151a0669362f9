// The five tabs of the shell in the real root view, signed in against the stand-ins, with the
// program's texts and faces and its state holders: drawn at every picture case, each tab must
// show its content, leave no widget frozen, show no translation key in place of a text, and
// leave, where its kept pictures are laid straight into the window's pixels, what Qt's own
// drawing leaves.

#include "app/e2e/e2e_app.h"

#include "app/core/widgets/reference_images.h"
#include "app/features/devices/device_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/settings/settings_bloc.h"
#include "foundation/i18n/translator.h"
#include "foundation/view/provider.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

      // Drawn again into pixels of the window's own kind, each kept picture is laid straight, from
      // its third draw on only where it holds anything: what that leaves is what Qt's own drawing
      // of the same frame leaves (into an image of straight alpha, which nothing is laid into).
      {
        QImage laid(window()->size(), QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 3; ++i) {
          window()->render(&laid);
        }
        QImage drawn(window()->size(), QImage::Format_ARGB32);
        window()->render(&drawn);
        const QImage same = drawn.convertToFormat(laid.format());
        int worst = 0;
        qint64 off = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
          for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = laid.pixel(x, y);
            const QRgb b = same.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            worst = std::max(worst, d);
            off += d > 0 ? 1 : 0;
          }
        }
        std::printf("[ figures  ] %s %s: laid against drawn, worst %d, %lld pixels off\n", c.name, tab.name, worst,
                    static_cast<long long>(off));
        EXPECT_EQ(off, 0) << "laid straight against Qt's drawing, worst " << worst;
      }
      const QStringList keys = translator.missingKeys().mid(reported);
      reported = translator.missingKeys().size();
      EXPECT_TRUE(keys.isEmpty()) << "shown as keys: " << keys.join(", ").toStdString();
    }
    closeApp();
  }
}

}  // namespace
}  // namespace zelk::e2e
