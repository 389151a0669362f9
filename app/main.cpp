#include "app/core/blocs/app_bloc_observer.h"
#include "app/desktop_window.h"
#include "app/main_window.h"
#include "foundation/bloc/bloc_observer.h"
#include "foundation/i18n/translator.h"
#include "foundation/shutdown/termination_signals.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <memory>

namespace {

QString assetPath(const QString& relative) {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/") + relative);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Zelk"));
  QCoreApplication::setApplicationName(QStringLiteral("zelk_vpn_mobile"));
  QGuiApplication::setApplicationDisplayName(QString());

  zelk::i18n::Translator::instance().load(assetPath(QStringLiteral("translations")));

  zelk::app::MainWindow window;
  zelk::app::DesktopWindow::prepare(window,
                                    zelk::app::DesktopWindow::initialSize(zelk::app::DesktopWindow::primaryDisplaySize()));
  // Shown once the event loop runs, so the window opens already sized and centred.
  QTimer::singleShot(0, &window, [&window] {
    window.show();
    window.raise();
    window.activateWindow();
  });

  zelk::bloc::BlocObserver::setGlobal(std::make_shared<zelk::app::AppBlocObserver>());

  zelk::shutdown::installTerminationHandler([] { QCoreApplication::quit(); });
  return QApplication::exec();
}
