#pragma once

// The real application in the test process: the root view in its window on the
// offscreen platform, the real container against the stand-ins (backend over HTTPS,
// the outside VPN service behind the native plugin, xray and sing-box beside a
// temporary executable folder), the real keychain of the test session and a real
// preferences file. Tests drive it through widgets found by object name.
//
//   class MyPathTest : public zelk::e2e::E2eTest {};
//   TEST_F(MyPathTest, SignsIn) {
//     preferences().setBool("code_entered", true);
//     startApp(1440, 900);
//     ASSERT_TRUE(waitForVisible("HomeScreen"));
//     click(find("desktop_sidebar_item_1"));
//   }
//
// Add a test file with zelk_add_e2e_test(NAME ... SOURCES ...) in app/e2e/CMakeLists.txt.

#include "app/core/api/api_client.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/api/network_transport.h"
#include "app/core/di/di_initializer.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/services/windows_vpn_service.h"
#include "app/application_startup.h"
#include "app/main_window.h"
#include "app/screens/entry/welcome_screen.h"
#include "app/screens/entry/welcome_slider.h"
#include "app/vevidad_app.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/keychain_test_session.h"
#include "foundation/storage/settings_preferences_store.h"
#include "plugin/app/method_channel_vevidad_plugin.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/fake_vpn_service/fake_vpn_service_process.h"
#include "testing/support/task_helpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace zelk::e2e {

// Share of `area` drawn light (grey over 120): texts, icons and buttons. The screens lie on
// backgrounds dark all over, so a blank one has none.
inline double lightShare(const QImage& shot, const QRect& area) {
  int light = 0;
  int total = 0;
  const QRect inside = area.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); y += 3) {
    for (int x = inside.left(); x <= inside.right(); x += 3) {
      light += qGray(shot.pixel(x, y)) > 120;
      ++total;
    }
  }
  return total > 0 ? double(light) / total : 0.0;
}

// The shown widgets under `root` whose updates are off: they never paint again.
inline QStringList frozenWidgets(const QWidget* root) {
  QStringList names;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->isVisible() && !w->updatesEnabled()) {
      names << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
  }
  return names;
}

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_tmp.isValid());
    _dir = _tmp.path();
    ASSERT_TRUE(QFile::link(QStringLiteral(ZELK_FAKE_XRAY), _dir + "/xray"));
    ASSERT_TRUE(QFile::link(QStringLiteral(ZELK_FAKE_SINGBOX), _dir + "/sing-box"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json",
                            _dir + "/tun.json"));
    QFile::setPermissions(_dir + "/tun.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QString error;
    ASSERT_TRUE(_backend.start(false, &error)) << error.toStdString();
    ASSERT_TRUE(_service.start());
    ::setenv("ZELK_PIPE_DIR", _service.directory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
    _host.load(QStringLiteral(ZELK_VPN_PLUGIN_PATH));
    plugin::MethodChannelVeviDadPlugin::registerWith(_host);

    _preferences = std::make_shared<storage::SettingsPreferencesStore>(_dir + "/preferences.ini");
    _preferences->clear();
    // The screens show their texts in the program's faces, as they do after its start.
    app::ApplicationStartup::loadTextsAndFaces(qEnvironmentVariable("ZELK_SOURCE_DIR") + QStringLiteral("/assets"));
  }

  void TearDown() override {
    closeApp();
    di::ServiceLocator::instance().reset();
    plugin::VeviDadPlugin::attach(nullptr);
    QCoreApplication::processEvents();
  }

  // Fills the container against the stand-ins and opens the root view in a window of
  // this logical size. Set preferences before.
  void startApp(int width, int height) {
    app::DependencyOptions options;
    options.core.preferences = _preferences;
    // A keychain service of this test's own, so tests that sign in side by side never meet.
    options.core.secureStore = std::make_shared<storage::KeychainSecureStore>(storage::testing::uniqueService("e2e"));
    api::ApiClientSettings api;
    api.origin = _backend.origin();
    api.extraRoots = api::NetworkTransport::loadRoots(testing::FakeBackend::caFile());
    options.core.apiSettings = api;
    options.core.connectivity = std::make_shared<api::FixedConnectivity>();
    v2ray::V2rayClientSettings tunnel;
    tunnel.executableDirectory = [d = _dir] { return directoryOf(d); };
    options.vpn.tunnelClients = vpn::V2rayTunnelClient::factory(tunnel);
    options.vpn.service.executableDirectory = [d = _dir] { return directoryOf(d); };
    di::ServiceLocator::instance().reset();
    testing::runTask(app::configureDependencies(options));

    _window = std::make_unique<app::MainWindow>();
    _window->resize(width, height);
    _root = new app::VeviDadApp;
    _window->setPage(_root);
    anim::AppLifecycle::instance().watchWindow(_window.get());
    _window->show();
    flush();
  }

  // Closes the root view (its holders close with it) and stops the engine's programs.
  void closeApp() {
    if (!_window) {
      return;
    }
    auto& container = di::ServiceLocator::instance();
    if (container.isRegistered<vpn::VpnConnectionBloc>()) {
      testing::runTask(container.get<vpn::VpnConnectionBloc>()->shutdown());
    }
    _window.reset();
    flush();
  }

  // Signed in with `code` in a window of this size and through the start pages to the home tab:
  // narrower windows show the welcome screen first at every start, slid to its end here; a
  // desktop shows the starting screen, dismissed with a click. The sign-in's steps wait between
  // the start pages' frames, which take tens of milliseconds each in a sanitized build and far
  // longer on a loaded machine: the waits are long, and end as soon as they can.
  void openSignedInShell(QSize size, const QString& code) {
    preferences().setBool(QStringLiteral("code_entered"), true);
    preferences().setBool(QStringLiteral("onboarding_complete"), true);
    startApp(size.width(), size.height());
    auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
    auth->add(auth::ValidateAccessCode{code});
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 90000))
        << "sign-in state " << auth->state().index();
    const auto startPage = [&] {
      return find(QStringLiteral("WelcomeScreen")) || find(QStringLiteral("DesktopStartingScreen")) ||
             find(QStringLiteral("HomeScreen"));
    };
    ASSERT_TRUE(waitFor(startPage, 60000));
    if (auto* welcome = find<screens::WelcomeScreen>(QStringLiteral("WelcomeScreen"))) {
      ASSERT_TRUE(waitFor([&] { return welcome->isLoaded(); }, 60000));
      welcome->slider()->dragUpdate(welcome->slider()->maxDrag());
      welcome->slider()->dragEnd();
      ASSERT_TRUE(waitFor([&] { return !find(QStringLiteral("WelcomeScreen")) && startPage(); }, 60000));
    }
    if (QWidget* starting = find(QStringLiteral("DesktopStartingScreen"))) {
      click(starting);
    }
    ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen"), 60000));
  }

  // A tap on the tab's item in the sidebar or the bottom bar, until the tab's screen is shown and
  // the shell's slide has ended.
  bool showTab(int tab, const QString& screen, int limitMs = 30000) {
    const bool desktop = find(QStringLiteral("desktop_sidebar_nav")) != nullptr;
    QWidget* item =
        find(desktop ? QStringLiteral("desktop_sidebar_item_%1").arg(ui::DesktopSidebarNav::positionForTab(tab))
                     : QStringLiteral("glass_bottom_nav_item_%1").arg(tab));
    if (!item) {
      ADD_FAILURE() << "no item for tab " << tab;
      return false;
    }
    click(item);
    return waitFor(
        [&] {
          auto* shell = dynamic_cast<app::MainShell*>(find(QStringLiteral("MainShell")));
          return find(screen) && shell && shell->currentIndex() == tab && !shell->inTransition();
        },
        limitMs);
  }

  void resizeWindow(int width, int height) {
    _window->resize(width, height);
    flush();
  }

  // Delivers posted events and deferred deletions.
  static void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // Runs the event loop until `done` or `limitMs` of real time.
  static bool waitFor(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
  }

  // The shown widget of that object name in the window (the one nearest the top), or null.
  template <class W = QWidget>
  W* find(const QString& objectName) const {
    if (!_window) {
      return nullptr;
    }
    W* found = nullptr;
    for (W* candidate : _window->findChildren<W*>(objectName)) {
      if (candidate->isVisible()) {
        found = candidate;
      }
    }
    return found;
  }

  bool waitForVisible(const QString& objectName, int limitMs = 5000) {
    return waitFor([&] { return find(objectName) != nullptr; }, limitMs);
  }

  // A click in the middle of `target`, delivered through the window as a user's would be.
  void click(QWidget* target) {
    ASSERT_NE(target, nullptr);
    // A page sliding in carries its widgets with it: a user taps once the target is in view.
    const QPointer<QWidget> guard(target);
    const auto inView = [&guard] {
      return guard && guard->window()->rect().contains(guard->mapTo(guard->window(), guard->rect().center()));
    };
    ASSERT_TRUE(waitFor(inView, 10000)) << "the target never came into its window's view";
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, {}, at);
    flush();
  }

  // Lets animations play out in real time.
  static void settle(int ms = 500) {
    waitFor([] { return false; }, ms);
  }

  [[nodiscard]] QImage screenshot() const { return _window->grab().toImage(); }

  [[nodiscard]] storage::PreferencesStore& preferences() { return *_preferences; }
  [[nodiscard]] testing::FakeBackend& backend() { return _backend; }
  [[nodiscard]] testing::FakeVpnService& vpnService() { return _service; }
  [[nodiscard]] app::VeviDadApp* root() const { return _root; }
  [[nodiscard]] app::MainWindow* window() const { return _window.get(); }
  [[nodiscard]] const QString& executableDirectory() const { return _dir; }

 private:
  static QCoro::Task<std::optional<QString>> directoryOf(QString dir) { co_return dir; }

  QTemporaryDir _tmp;
  QString _dir;
  testing::FakeBackend _backend;
  testing::FakeVpnService _service;
  channels::PluginHost _host;
  std::shared_ptr<storage::SettingsPreferencesStore> _preferences;
  std::unique_ptr<app::MainWindow> _window;
  QPointer<app::VeviDadApp> _root;
};

}  // namespace zelk::e2e
