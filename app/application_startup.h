#pragma once

#include "app/startup_steps.h"

#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>

namespace zelk::channels {
class PluginHost;
}
namespace zelk::storage {
class HeldSecureStore;
class PreferencesStore;
class SecureStore;
}  // namespace zelk::storage
namespace zelk::window {
class WindowManager;
}

namespace zelk::app {

class AppLinks;
class ApplicationExit;
class FirstFrameWatch;
class MainWindow;
class VeviDadApp;
class WindowsTray;

// The real start-up steps of the desktop application: its window, container, root view and
// tray. It owns the window until the exit path destroys it.
class ApplicationStartup final : public StartupSteps {
 public:
  struct Options {
    std::shared_ptr<storage::PreferencesStore> preferences;
    QStringList arguments;
    // Folder of "translations" and the other assets.
    QString assetsDir;
    // Empty: the system's keychain under the program's own service. Held until the first
    // frame, or until the wait for it ends.
    std::shared_ptr<storage::SecureStore> secureStore;
    // The system's interface languages, most preferred first: the screens take the first when
    // it is English or Russian, English otherwise.
    QStringList uiLanguages = QLocale::system().uiLanguages();
    // How long the faces wait for a first frame that does not come (a window never exposed).
    std::chrono::milliseconds firstFrameLimit{250};
  };

  ApplicationStartup(channels::PluginHost& host, ApplicationExit& exit, Options options);
  ~ApplicationStartup() override;

  // The texts of every supported language, from the assets folder.
  static void loadTexts(const QString& assetsDir);
  // The program's faces, and its font when they have the theme's family.
  static void loadFaces();
  // Both, for a view made without the start-up steps.
  static void loadTextsAndFaces(const QString& assetsDir);

  void initLocalization() override;
  QCoro::Task<> initCachedLocale() override;
  void initWindowManager() override;
  [[nodiscard]] QSizeF initialWindowSize() override;
  QCoro::Task<> prepareWindow(QSizeF size) override;
  void startAfterReady() override;
  void installBlocObserver() override;
  QCoro::Task<> configureDependencies() override;
  void startOrphanedSessionCleanup() override;
  QCoro::Task<> sanitizeSettings() override;
  QCoro::Task<> initTvDetection() override;
  void addCheckAuthStatus() override;
  QCoro::Task<QString> determineInitialRoute() override;
  QCoro::Task<> firstFrameShown() override;
  void initFonts() override;
  void startViewTree() override;
  void subscribeTrayToBridge() override;
  QCoro::Task<> setupTray() override;
  void bindTrayToVpnStatus() override;

  [[nodiscard]] MainWindow* window() const;
  [[nodiscard]] window::WindowManager* windowManager() const { return _windowManager.get(); }
  [[nodiscard]] WindowsTray* tray() const { return _tray.get(); }
  [[nodiscard]] AppLinks* links() const;
  // The root view in the window, once the view tree has started.
  [[nodiscard]] VeviDadApp* rootView() const;

 private:
  channels::PluginHost& _host;
  ApplicationExit& _exit;
  Options _options;
  QPointer<MainWindow> _window;
  std::unique_ptr<window::WindowManager> _windowManager;
  std::unique_ptr<FirstFrameWatch> _firstFrame;
  std::shared_ptr<storage::HeldSecureStore> _secureStore;
  std::unique_ptr<WindowsTray> _tray;
  QPointer<AppLinks> _links;
  QPointer<VeviDadApp> _root;
};

}  // namespace zelk::app
