// The program's real start-up steps in this process, on the offscreen platform: the window
// gets the root view with its gate, the close button reaches the root view, and links use
// the root view's navigator.
#include "app/application_exit.h"
#include "app/application_startup.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/api/api_client.h"
#include "app/core/services/logger.h"
#include "app/core/services/app_links.h"
#include "app/features/servers/country_names.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/main_window.h"
#include "app/startup_sequence.h"
#include "app/tray/windows_tray.h"
#include "app/vevidad_app.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/keychain_test_session.h"
#include "foundation/storage/settings_preferences_store.h"
#include "foundation/view/navigator.h"
#include "foundation/window/window_manager.h"
#include "testing/support/task_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace zelk::app {
namespace {

// Debug lines of the process; some may come from other threads.
QMutex gMessagesLock;
QStringList gMessages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  const QMutexLocker locker(&gMessagesLock);
  gMessages << message;
}

bool logged(const QString& line) {
  const QMutexLocker locker(&gMessagesLock);
  return gMessages.contains(line);
}

class ApplicationStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
      GTEST_SKIP() << "needs the private session of scripts/with-test-session (the keychain)";
    }
    ASSERT_TRUE(_tmp.isValid());
    // Nothing listens here: the sign-in check fails fast and start-up goes on.
    ::setenv("ZELK_API_ORIGIN", "https://127.0.0.1:9", 1);
    ::setenv("ZELK_PIPE_DIR", qPrintable(_tmp.filePath("pipes")), 1);
    _preferences = std::make_shared<storage::SettingsPreferencesStore>(_tmp.filePath("preferences.ini"));
    _preferences->clear();
    di::ServiceLocator::instance().reset();
    {
      const QMutexLocker locker(&gMessagesLock);
      gMessages.clear();
    }
    _previousHandler = qInstallMessageHandler(recordMessage);
  }

  void TearDown() override {
    if (_previousHandler) {
      qInstallMessageHandler(_previousHandler);
    }
    auto& container = di::ServiceLocator::instance();
    if (container.isRegistered<vpn::VpnConnectionBloc>()) {
      testing::runTask(container.get<vpn::VpnConnectionBloc>()->shutdown());
    }
    std::weak_ptr<api::ApiClient> client;
    if (container.isRegistered<api::ApiClient>()) {
      client = container.get<api::ApiClient>();
    }
    _startup.reset();
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    flush();
    container.reset();
    flush();
    // The backend client goes with the container. A request still running holds it until it
    // ends (a retry pause waits up to seconds): the program must not end before, or what the
    // request holds is left behind.
    EXPECT_TRUE(waitFor([&] { return client.expired(); }, 15000)) << "the backend client outlives its container";
  }

  // Runs every start-up step as the program does and waits for the shown window. The system
  // speaks English unless a test says otherwise.
  void start(QStringList arguments = {QStringLiteral("zelk_vpn_mobile")},
             QStringList uiLanguages = {QStringLiteral("en-US")}) {
    ApplicationStartup::Options options;
    options.preferences = _preferences;
    options.uiLanguages = std::move(uiLanguages);
    options.arguments = std::move(arguments);
    // A loaded machine may draw the first frame late: the faces still wait for it here.
    options.firstFrameLimit = std::chrono::minutes(1);
    options.assetsDir = qEnvironmentVariable("ZELK_BINARY_DIR") + QStringLiteral("/assets");
    // The session's keychain, under a service of this test's own: tests that sign in beside it
    // would otherwise decide where it starts.
    options.secureStore = std::make_shared<storage::KeychainSecureStore>(storage::testing::uniqueService("startup"));
    if (_wrapStore) {
      options.secureStore = _wrapStore(options.secureStore);
    }
    _startup = std::make_unique<ApplicationStartup>(_host, _exit, std::move(options));
    testing::runTask(StartupSequence::runSteps(*_startup));
    ASSERT_TRUE(waitFor([&] { return _startup->window() && _startup->window()->isVisible(); }));
  }

  static void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  static bool waitFor(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
  }

  // The shown widget of that name in the window, or null.
  [[nodiscard]] QWidget* find(const QString& objectName) const {
    if (!_startup || !_startup->window()) {
      return nullptr;
    }
    for (QWidget* candidate : _startup->window()->findChildren<QWidget*>(objectName)) {
      if (candidate->isVisible()) {
        return candidate;
      }
    }
    return nullptr;
  }

  bool waitForVisible(const QString& objectName) {
    return waitFor([&] { return find(objectName) != nullptr; });
  }

  void click(QWidget* target) {
    ASSERT_NE(target, nullptr);
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, {}, at);
    flush();
  }

  // The close button of the title bar, as the window manager delivers it.
  void pressCloseButton() {
    QCloseEvent close;
    QApplication::sendEvent(_startup->window(), &close);
    flush();
  }

  QTemporaryDir _tmp;
  std::shared_ptr<storage::SettingsPreferencesStore> _preferences;
  // Puts a store of the test's own in front of the keychain.
  std::function<std::shared_ptr<storage::SecureStore>(std::shared_ptr<storage::SecureStore>)> _wrapStore;
  channels::PluginHost _host;
  // No engine runs here: quitting has nothing to stop.
  ApplicationExit _exit{[]() -> QCoro::Task<> { co_return; }};
  std::unique_ptr<ApplicationStartup> _startup;
  QtMessageHandler _previousHandler = nullptr;
};

TEST_F(ApplicationStartupTest, FirstStartOpensTheRootViewOnTheCodeEntryPage) {
  start();
  VeviDadApp* root = _startup->rootView();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(root->window(), _startup->window()) << "the root view is the window's view";
  EXPECT_TRUE(waitFor([&] {
    return _startup->window()->findChild<QWidget*>(QStringLiteral("codeGateWaitingPage")) == nullptr;
  })) << "the waiting page is gone";
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  EXPECT_EQ(root->navigator()->depth(), 1);
  EXPECT_TRUE(_startup->window()->windowTitle().isEmpty());
  EXPECT_NE(_startup->tray(), nullptr) << "the tray steps ran after the view tree";
  // Nothing stored under this test's keychain service: the start asks for the access code.
  EXPECT_TRUE(logged(QStringLiteral("main(): Initial route: /access-code")));
}

TEST_F(ApplicationStartupTest, CodeEnteredAndAWideWindowShowTheShellWithItsSidebar) {
  _preferences->setBool(QStringLiteral("code_entered"), true);
  _preferences->setBool(QStringLiteral("onboarding_complete"), true);
  start();
  // The window opens at most 900 wide; the desktop layout comes once it is widened.
  EXPECT_LE(_startup->window()->width(), 900);
  EXPECT_EQ(find(QStringLiteral("CodeEntryScreen")), nullptr);
  _startup->window()->resize(1440, 900);
  flush();
  ASSERT_TRUE(waitFor(
      [&] { return find(QStringLiteral("DesktopStartingScreen")) || find(QStringLiteral("desktop_sidebar_nav")); }));
  if (QWidget* starting = find(QStringLiteral("DesktopStartingScreen"))) {
    click(starting);
  }
  ASSERT_TRUE(waitForVisible(QStringLiteral("desktop_sidebar_nav")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen")));
}

TEST_F(ApplicationStartupTest, CloseButtonGoesToTheRootViewWhichHidesTheWindowToTheTray) {
  start();
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  // As on a desktop whose tray shows the icon (the offscreen platform has no tray).
  _startup->windowManager()->setWayBack([] { return true; });
  pressCloseButton();
  EXPECT_TRUE(logged(QStringLiteral("Windows: Window close requested, minimizing to tray")));
  ASSERT_NE(_startup->window(), nullptr) << "the window is only hidden";
  EXPECT_FALSE(_startup->window()->isVisible());
  EXPECT_FALSE(_exit.isQuitting());
  ASSERT_NE(_startup->rootView(), nullptr);

  // The tray brings it back with the same view.
  QPointer<VeviDadApp> root = _startup->rootView();
  _startup->windowManager()->show();
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  EXPECT_EQ(_startup->rootView(), root.data());
}

TEST_F(ApplicationStartupTest, CloseButtonQuitsWhenNoTrayCouldBringTheWindowBack) {
  start();
  ASSERT_FALSE(_startup->tray()->offersWayBack());
  QSignalSpy finished(&_exit, &ApplicationExit::finished);
  pressCloseButton();
  EXPECT_TRUE(_exit.isQuitting());
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  EXPECT_TRUE(waitFor([&] { return _startup->window() == nullptr; })) << "the exit path destroys the window";
}

// Notes the keys of the reads started on the secure store in front of it.
class ReadNotingStore final : public storage::SecureStore {
 public:
  explicit ReadNotingStore(std::shared_ptr<storage::SecureStore> inner) : _inner(std::move(inner)) {}

  [[nodiscard]] QStringList keysRead() const {
    const QMutexLocker locker(&_lock);
    return _keysRead;
  }
  QCoro::Task<std::optional<QString>> read(QString key) override {
    {
      const QMutexLocker locker(&_lock);
      _keysRead << key;
    }
    return _inner->read(std::move(key));
  }
  QCoro::Task<> write(QString key, QString value) override { return _inner->write(std::move(key), std::move(value)); }
  QCoro::Task<> remove(QString key) override { return _inner->remove(std::move(key)); }
  QCoro::Task<> removeAll() override { return _inner->removeAll(); }

 private:
  std::shared_ptr<storage::SecureStore> _inner;
  mutable QMutex _lock;
  QStringList _keysRead;
};

// The logger's lines while it lives; some may come from other threads.
class LoggerLines {
 public:
  LoggerLines() {
    Logger::setSink([this](const QString& line) {
      const QMutexLocker locker(&_lock);
      _lines << line;
    });
  }
  ~LoggerLines() { Logger::setSink({}); }
  LoggerLines(const LoggerLines&) = delete;
  LoggerLines& operator=(const LoggerLines&) = delete;
  [[nodiscard]] QStringList lines() const {
    const QMutexLocker locker(&_lock);
    return _lines;
  }

 private:
  mutable QMutex _lock;
  QStringList _lines;
};

// What the program had done when a widget of the window first painted: the application's
// font, the reads of the secure store, the logger's lines.
class FirstPaintFacts final : public QObject {
 public:
  std::optional<QString> family;
  const ReadNotingStore* store = nullptr;
  std::optional<QStringList> keysRead;
  const LoggerLines* logger = nullptr;
  QStringList logged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !family && watched->isWidgetType()) {
      family = QGuiApplication::font().family();
      if (store) {
        keysRead = store->keysRead();
      }
      logged = logger ? logger->lines() : QStringList{};
    }
    return false;
  }
};

// The first frame is the waiting page's colour: it is drawn before the faces are read (every
// system font with them), before the secure store is read (the keychain's library loaded with
// it) and before the backend's extra roots are read (the TLS library started with them); the
// screens after it have the theme's family and the route read from the store.
TEST_F(ApplicationStartupTest, TheFirstFrameIsDrawnBeforeTheFacesTheSecureStoreAndTheRootsAreRead) {
  // An earlier start in this process set the theme's font.
  QGuiApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  ASSERT_NE(QGuiApplication::font().family(), ui::ZelkFonts::kRaleway);
  // No root is in this file: reading it is logged.
  ::setenv("ZELK_API_CA_FILE", qPrintable(_tmp.filePath(QStringLiteral("missing-ca.pem"))), 1);
  const std::shared_ptr<void> unset(nullptr, [](void*) { ::unsetenv("ZELK_API_CA_FILE"); });
  const LoggerLines logger;
  FirstPaintFacts firstPaint;
  firstPaint.logger = &logger;
  _wrapStore = [&firstPaint](std::shared_ptr<storage::SecureStore> keychain) {
    auto counting = std::make_shared<ReadNotingStore>(std::move(keychain));
    firstPaint.store = counting.get();
    return counting;
  };
  QCoreApplication::instance()->installEventFilter(&firstPaint);
  start();
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  QCoreApplication::instance()->removeEventFilter(&firstPaint);
  ASSERT_TRUE(firstPaint.family.has_value()) << "the window painted";
  EXPECT_NE(*firstPaint.family, ui::ZelkFonts::kRaleway) << "the first frame waited for the faces";
  ASSERT_NE(firstPaint.store, nullptr);
  ASSERT_TRUE(firstPaint.keysRead.has_value());
  EXPECT_TRUE(firstPaint.keysRead->isEmpty())
      << "the first frame waited for reads of the secure store: " << firstPaint.keysRead->join(' ').toStdString();
  EXPECT_TRUE(firstPaint.store->keysRead().contains(QStringLiteral("access_code")))
      << "the route was read from the store after it";
  EXPECT_TRUE(firstPaint.logged.filter(QStringLiteral("ZELK_API_CA_FILE")).isEmpty())
      << "the first frame waited for the extra roots: " << firstPaint.logged.join('\n').toStdString();
  EXPECT_TRUE(logged(QStringLiteral("main(): Initial route: /access-code")));
  EXPECT_EQ(QGuiApplication::font().family(), ui::ZelkFonts::kRaleway);
  EXPECT_EQ(find(QStringLiteral("CodeEntryScreen"))->font().family(), ui::ZelkFonts::kRaleway)
      << "the screens are made with the theme's font";
}

struct LanguageCase {
  const char* name;
  QStringList uiLanguages;
  QString locale;
  QString codeEntryTitle;
};

class ApplicationStartupLanguageTest : public ApplicationStartupTest,
                                       public ::testing::WithParamInterface<LanguageCase> {};

// The screens follow the system's language; the tray and the country names keep to
// "app_language", which nothing wrote, so they stay English.
TEST_P(ApplicationStartupLanguageTest, TheScreensFollowTheSystemAndTheTrayItsOwnSetting) {
  const LanguageCase& c = GetParam();
  start({QStringLiteral("zelk_vpn_mobile")}, c.uiLanguages);
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  EXPECT_EQ(i18n::Translator::instance().locale(), c.locale);
  EXPECT_EQ(i18n::tr(QStringLiteral("v2.code_entry.title")), c.codeEntryTitle);
  ASSERT_NE(_startup->tray(), nullptr);
  const auto connect = _startup->tray()->tray().item(QStringLiteral("connect"));
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->label, QStringLiteral("Connect"));
  EXPECT_EQ(servers::countryNameFromIso(QStringLiteral("DE")), QStringLiteral("Germany"));
}

INSTANTIATE_TEST_SUITE_P(Systems, ApplicationStartupLanguageTest,
                         ::testing::Values(LanguageCase{"Russian", {"ru-RU", "en-US"}, "ru", "Введите код доступа"},
                                           LanguageCase{"English", {"en-GB"}, "en", "Enter access code"},
                                           LanguageCase{"German", {"de-DE", "ru-RU"}, "en", "Enter access code"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
  const char* name;
  bool codeEntered;
  bool goesHome;
};

class ApplicationStartupLinkTest : public ApplicationStartupTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ApplicationStartupLinkTest, StartUpActivationLinkUsesTheRootViewsNavigator) {
  _preferences->setBool(QStringLiteral("code_entered"), GetParam().codeEntered);
  _preferences->setBool(QStringLiteral("onboarding_complete"), true);
  start({QStringLiteral("zelk_vpn_mobile"), QStringLiteral("vevidad://access-code?code=SECRET")});
  view::Navigator* navigator = _startup->rootView()->navigator();
  ASSERT_NE(_startup->links(), nullptr);
  const auto topRoute = [navigator] { return navigator->routeNameOf(navigator->top()); };
  if (GetParam().goesHome) {
    ASSERT_TRUE(waitFor([&] { return topRoute() == QStringLiteral("/home"); }));
    EXPECT_EQ(navigator->depth(), 1) << "the gate was removed";
  } else {
    QTest::qWait(500);
    EXPECT_EQ(topRoute(), QString()) << "the gate stays";
    EXPECT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  }
  const QMutexLocker locker(&gMessagesLock);
  for (const QString& line : gMessages) {
    EXPECT_FALSE(line.contains(QLatin1String("SECRET")))
        << "links are logged without their query: " << line.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Gate, ApplicationStartupLinkTest,
                         ::testing::Values(LinkCase{"PastTheGate", true, true},
                                           LinkCase{"BeforeTheGate", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::app
