#include "app/application_startup.h"

#include "app/application_exit.h"
#include "app/core/blocs/app_bloc_observer.h"
#include "app/core/di/di_initializer.h"
#include "app/core/services/app_links.h"
#include "app/core/services/app_status_bridge.h"
#include "app/core/services/session_registry_service.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/tray/windows_tray.h"
#include "app/desktop_window.h"
#include "app/first_frame_watch.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/localization_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/initial_route.h"
#include "app/main_window.h"
#include "app/settings_sanitizer.h"
#include "app/tv_detection_service.h"
#include "app/vevidad_app.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/bloc/bloc_observer.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/storage/held_secure_store.h"
#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/storage/secure_store.h"
#include "foundation/time/clock.h"
#include "foundation/view/navigator.h"
#include "foundation/window/native_title.h"
#include "foundation/window/window_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTimer>

namespace zelk::app {

namespace {

const QStringList kSupportedLocales = {QStringLiteral("en"), QStringLiteral("ru")};

}  // namespace

ApplicationStartup::ApplicationStartup(channels::PluginHost& host, ApplicationExit& exit, Options options)
    : _host(host), _exit(exit), _options(std::move(options)) {}

ApplicationStartup::~ApplicationStartup() {
  _tray.reset();
  _windowManager.reset();
  delete _window.data();
}

MainWindow* ApplicationStartup::window() const { return _window.data(); }

AppLinks* ApplicationStartup::links() const { return _links.data(); }

VeviDadApp* ApplicationStartup::rootView() const { return _root.data(); }

void ApplicationStartup::loadTexts(const QString& assetsDir) {
  i18n::Translator::instance().load(QDir(assetsDir).filePath(QStringLiteral("translations")), kSupportedLocales,
                                    QStringLiteral("en"));
}

void ApplicationStartup::loadFaces() {
  ui::ZelkFonts::registerFonts();
  ui::ZelkFonts::applyThemeFamily();
}

void ApplicationStartup::loadTextsAndFaces(const QString& assetsDir) {
  loadTexts(assetsDir);
  loadFaces();
}

void ApplicationStartup::initLocalization() {
  loadTexts(_options.assetsDir);
  // The screens follow the system's language from their first frame; "app_language" is the
  // tray's and the country names' own setting.
  auto& translator = i18n::Translator::instance();
  translator.setLocale(translator.localeFor(_options.uiLanguages));
}

QCoro::Task<> ApplicationStartup::initCachedLocale() {
  co_await servers::LocalizationService::initCachedLocale(*_options.preferences);
}

void ApplicationStartup::initWindowManager() {
  _window = new MainWindow;
  _firstFrame = std::make_unique<FirstFrameWatch>(_window.data());
  _windowManager = std::make_unique<window::WindowManager>(_window.data());
  _exit.setWindowManager(_windowManager.get());
  // Without a tray to come back through, the close button is the way out.
  QObject::connect(_windowManager.get(), &window::WindowManager::closeRequested, &_exit, &ApplicationExit::quit);
  // A minimised or hidden window pauses the looping animations.
  anim::AppLifecycle::instance().watchWindow(_window.data());
}

QSizeF ApplicationStartup::initialWindowSize() {
  return DesktopWindow::initialSize(DesktopWindow::primaryDisplaySize());
}

QCoro::Task<> ApplicationStartup::prepareWindow(QSizeF size) {
  if (_window) {
    DesktopWindow::prepare(*_window, size);
  }
  co_return;
}

void ApplicationStartup::startAfterReady() {
  // Shown once the event loop runs, so the window opens already sized and centred.
  QTimer::singleShot(0, _window.data(), [windows = _windowManager.get()] {
    windows->show();
    if (windows->window()) {
      window::clearNativeTitle(*windows->window());
    }
    windows->focus();
  });
}

void ApplicationStartup::installBlocObserver() { bloc::BlocObserver::setGlobal(std::make_shared<AppBlocObserver>()); }

QCoro::Task<> ApplicationStartup::configureDependencies() {
  DependencyOptions options;
  options.core.preferences = _options.preferences;
  // The keychain's first use loads its library and opens its session on this thread; what
  // reads it before the first frame (the sign-in check, the route, the tunnel's kill switch once
  // the service answers) waits for that frame.
  _secureStore = std::make_shared<storage::HeldSecureStore>(
      _options.secureStore ? _options.secureStore : std::make_shared<storage::KeychainSecureStore>());
  options.core.secureStore = _secureStore;
  co_await app::configureDependencies(std::move(options));
}

void ApplicationStartup::startOrphanedSessionCleanup() {
  di::ServiceLocator::instance().get<SessionRegistryService>()->cleanupOrphanedSessionsAsync();
}

QCoro::Task<> ApplicationStartup::sanitizeSettings() { co_await SettingsSanitizer::sanitize(); }

QCoro::Task<> ApplicationStartup::initTvDetection() { co_await TvDetectionService::initialize(); }

void ApplicationStartup::addCheckAuthStatus() {
  di::ServiceLocator::instance().get<auth::AuthBloc>()->add(auth::CheckAuthStatus{});
}

QCoro::Task<QString> ApplicationStartup::determineInitialRoute() {
  auto store = di::ServiceLocator::instance().get<storage::SecureStore>();
  co_return co_await InitialRoute::determine(*store, time::Clock::global().now());
}

QCoro::Task<> ApplicationStartup::firstFrameShown() {
  if (_firstFrame) {
    co_await _firstFrame->wait(_options.firstFrameLimit);
  }
  if (_secureStore) {
    _secureStore->release();
  }
}

// Reading the faces makes the font database read every system font as well: the first
// frame, the waiting page's colour alone, is drawn without them.
void ApplicationStartup::initFonts() { loadFaces(); }

void ApplicationStartup::startViewTree() {
  if (!_window) {
    return;
  }
  auto* root = new VeviDadApp;
  // Hidden through the window manager, so the lifecycle sees the window go to the tray.
  root->setWindowCloseAction([windows = _windowManager.get()] { windows->hide(); });
  _window->setPage(root);
  _root = root;

  const QPointer<VeviDadApp> rootView(root);
  _links = new AppLinks([rootView]() -> view::Navigator* { return rootView ? rootView->navigator() : nullptr; },
                        AppLinks::Options{&_host, _options.arguments, _options.preferences, nullptr}, root);
  _links->start();

  QObject::connect(_windowManager.get(), &window::WindowManager::closePrevented, root,
                   [root] { root->onWindowClose(); });
}

void ApplicationStartup::subscribeTrayToBridge() {
  _tray = std::make_unique<WindowsTray>(*_windowManager, di::ServiceLocator::instance().get<AppStatusBridge>());
  QObject::connect(_tray.get(), &WindowsTray::quitRequested, &_exit, &ApplicationExit::quit);
  _tray->subscribeToBridge();
}

QCoro::Task<> ApplicationStartup::setupTray() {
  _tray->setup(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
               QCoreApplication::applicationDirPath());
  co_return;
}

void ApplicationStartup::bindTrayToVpnStatus() {
  _tray->bindToVpnStatus(di::ServiceLocator::instance().get<vpn::VpnConnectionBloc>());
}

}  // namespace zelk::app
