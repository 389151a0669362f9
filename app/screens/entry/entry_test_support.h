#pragma once
// Test support for the entry screens: a host window with the providers and the navigator the
// root view puts above them, the stores in the container, and the real sign-in holder against
// the stand-in backend.

#include "app/core/services/app_status_bridge.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/reference_images.h"
#include "app/features/auth/auth_bloc.h"
#include "testing/support/backend_fixture.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/view_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zelk::screens::test {

inline void loadTranslations() {
  static const bool loaded = [] {
    i18n::Translator::instance().load(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/assets/translations");
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    ui::ZelkFonts::registerFonts();
    ui::ZelkFonts::applyThemeFamily();
    return true;
  }();
  (void)loaded;
}

// Runs the event loop (real time) until the predicate holds.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The window the screens stand in: a navigator with the routes they open, the holders above.
class Host {
 public:
  Host() {
    loadTranslations();
    window.setObjectName(QStringLiteral("test_window"));
    navigator = new view::Navigator(&window);
    view::RouteTable routes;
    routes.add(QStringLiteral("/home"), [] {
      auto* page = new QWidget;
      page->setObjectName(QStringLiteral("home_page"));
      return page;
    });
    navigator->setRoutes(routes);
  }
  ~Host() {
    view::disposeProviders(&window);
    // The pages' answers are handed over from the event loop once their navigator is gone.
    delete navigator;
    view::testing::flush();
  }

  void show(QSize size) {
    window.resize(size);
    navigator->resize(size);
    window.show();
    view::testing::flush();
  }
  void resize(QSize size) {
    window.resize(size);
    navigator->resize(size);
    view::testing::flush();
  }

  [[nodiscard]] QString topName() const { return navigator->top() ? navigator->top()->objectName() : QString(); }

  QWidget window;
  view::Navigator* navigator;
};

// The stand-in backend, the stores in the container and a real sign-in holder.
class SignInFixture {
 public:
  SignInFixture() {
    auto& locator = di::ServiceLocator::instance();
    locator.reset();
    locator.registerSingleton<storage::PreferencesStore>(preferences);
    locator.registerSingleton<storage::SecureStore>(backend.secureStore);
  }
  ~SignInFixture() {
    if (auth) {
      auth->close();
    }
    auth.reset();
    backend.finishPendingRequests();
    di::ServiceLocator::instance().reset();
  }

  [[nodiscard]] QString start() {
    const QString error = backend.start();
    if (!error.isEmpty()) {
      return error;
    }
    backend.clock.setNow(QDateTime::currentDateTime());
    auth::AuthBlocDependencies deps;
    deps.api = backend.client;
    deps.deviceId = std::make_shared<security::DeviceIdService>(
        backend.secureStore, security::DeviceFacts{[] { return QStringLiteral("entry-machine"); },
                                                   [] { return QStringLiteral("Entry PC"); }});
    deps.killSwitchSettings = std::make_shared<vpn::KillSwitchSettingsService>(backend.secureStore);
    deps.secureStore = backend.secureStore;
    deps.statusBridge = bridge;
    auth = std::make_shared<auth::AuthBloc>(deps, backend.clock);
    return {};
  }

  // Runs until the predicate holds, moving the client's virtual time on while idle.
  [[nodiscard]] bool until(const std::function<bool()>& done) {
    return testing::waitAdvancing(backend.clock, done, std::chrono::milliseconds(250), std::chrono::seconds(40));
  }

  testing::BackendFixture backend;
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<app::AppStatusBridge> bridge = std::make_shared<app::AppStatusBridge>();
  std::shared_ptr<auth::AuthBloc> auth;
};

inline QImage grab(QWidget* widget) {
  QImage image(widget->size() * widget->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(widget->devicePixelRatioF());
  image.fill(Qt::black);
  widget->render(&image);
  return image;
}

inline const QSize kPhone{393, 852};
inline const QSize kTablet{834, 1194};
inline const QSize kDesktop{1440, 900};

}  // namespace zelk::screens::test
