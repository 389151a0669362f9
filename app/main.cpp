#include "app/core/blocs/app_bloc_observer.h"
#include "app/desktop_window.h"
#include "app/first_frame_log.h"
#include "app/main_window.h"
#include "app/startup_sequence.h"
#include "app/core/services/logger.h"
#include "app/core/theme/zelk_fonts.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/bloc/bloc_observer.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/i18n/translator.h"
#include "foundation/shutdown/termination_signals.h"
#include "foundation/storage/settings_preferences_store.h"
#include "plugin/app/method_channel_vevidad_plugin.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

QString assetPath(const QString& relative) {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/") + relative);
}

constexpr std::chrono::milliseconds kShutdownLimit{5000};

#if defined(Q_OS_WIN)
constexpr auto kPluginFile = "zelk_vpn_plugin.dll";
#else
constexpr auto kPluginFile = "libzelk_vpn_plugin.so";
#endif

// The host registers the native plugin before any application code runs. Without it the
// application still starts; its native calls then answer "not implemented".
void loadNativePlugin(zelk::channels::PluginHost& host) {
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kPluginFile));
  try {
    host.load(path);
  } catch (const std::exception& error) {
    zelk::app::Logger::error(QStringLiteral("Failed to load the native plugin"), QString::fromUtf8(error.what()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  zelk::app::FirstFrameLog firstFrame;
  QApplication application(argc, argv);
  firstFrame.watch(&application);
  QCoreApplication::setOrganizationName(QStringLiteral("Zelk"));
  QCoreApplication::setApplicationName(QStringLiteral("zelk_vpn_mobile"));
  QGuiApplication::setApplicationDisplayName(QString());

  // First, so a stop request during the plugin's start-up probe still ends the process cleanly.
  zelk::shutdown::installTerminationHandler([] {
    // A service that does not answer must not keep the process alive.
    QTimer::singleShot(kShutdownLimit, qApp, [] { QCoreApplication::quit(); });
    QCoro::connect(zelk::app::StartupSequence::shutdown(), qApp, [] { QCoreApplication::quit(); });
  });

  zelk::channels::PluginHost pluginHost;
  loadNativePlugin(pluginHost);
  zelk::plugin::MethodChannelVeviDadPlugin::registerWith(pluginHost);

  zelk::i18n::Translator::instance().load(assetPath(QStringLiteral("translations")));
  zelk::ui::ZelkFonts::registerFonts();
  zelk::ui::ZelkFonts::applyThemeFamily();

  zelk::app::MainWindow window;
  // A minimised or hidden window pauses the looping animations.
  zelk::anim::AppLifecycle::instance().watchWindow(&window);
  zelk::app::DesktopWindow::prepare(
      window, zelk::app::DesktopWindow::initialSize(zelk::app::DesktopWindow::primaryDisplaySize()));
  // Shown once the event loop runs, so the window opens already sized and centred.
  QTimer::singleShot(0, &window, [&window] {
    window.show();
    window.raise();
    window.activateWindow();
  });

  zelk::bloc::BlocObserver::setGlobal(std::make_shared<zelk::app::AppBlocObserver>());

  // Runs up to its first wait now and goes on in the event loop.
  zelk::app::StartupSequence startup(std::make_shared<zelk::storage::SettingsPreferencesStore>());
  auto startupTask = startup.run();

  return QApplication::exec();
}
