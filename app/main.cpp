#include "app/core/blocs/app_bloc_observer.h"
#include "app/desktop_window.h"
#include "app/figure_log.h"
#include "app/first_frame_log.h"
#include "app/main_window.h"
#include "app/startup_sequence.h"
#include "app/application_exit.h"
#include "app/application_startup.h"
#include "app/core/services/logger.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/process/allocator_settings.h"
#include "foundation/process/worker_pool_settings.h"
#include "foundation/shutdown/termination_signals.h"
#include "foundation/storage/settings_preferences_store.h"
#include "plugin/app/method_channel_vevidad_plugin.h"

#include <QApplication>
#include <QDir>

#include <memory>

namespace {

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
  // Before the first thread starts (Qt's event reader, the workers).
  zelk::process::AllocatorSettings::apply();
  zelk::app::FirstFrameLog firstFrame;
  QApplication application(argc, argv);
  zelk::process::WorkerPoolSettings::apply();
  firstFrame.watch(&application);
  zelk::app::FigureLog::startFromEnvironment(&application);
  QCoreApplication::setOrganizationName(QStringLiteral("Zelk"));
  QCoreApplication::setApplicationName(QStringLiteral("zelk_vpn_mobile"));
  QGuiApplication::setApplicationDisplayName(QString());

  // The window hides to the tray; only the exit path ends the application.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  zelk::app::ApplicationExit exit;
  // First, so a stop request during the plugin's start-up probe still ends the process cleanly.
  zelk::shutdown::installTerminationHandler([&exit] { exit.quit(); });

  zelk::channels::PluginHost pluginHost;
  loadNativePlugin(pluginHost);
  zelk::plugin::MethodChannelVeviDadPlugin::registerWith(pluginHost);

  zelk::app::ApplicationStartup::Options options;
  options.preferences = std::make_shared<zelk::storage::SettingsPreferencesStore>();
  options.arguments = QCoreApplication::arguments();
  options.assetsDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
  zelk::app::ApplicationStartup startup(pluginHost, exit, std::move(options));

  // Runs up to its first wait now and goes on in the event loop.
  auto startupTask = zelk::app::StartupSequence::run(startup);

  return QApplication::exec();
}
