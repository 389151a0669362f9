// A test's stand-in for the application: runs the tunnel client over the given folder and
// document until it is killed. Prints "running" once both programs run.
//
// Usage: tunnel_test_host <folder> <document file> <statistics host:port>

#include "v2ray_desktop_client/v2ray_desktop_client.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

QCoro::Task<std::optional<QString>> folderOf(QString folder) { co_return folder; }

QCoro::Task<> run(zelk::v2ray::V2rayDesktopClient& client, QString document) {
  try {
    co_await client.startV2Ray(std::move(document));
  } catch (const std::exception& error) {
    std::printf("failed: %s\n", error.what());
    std::fflush(stdout);
    QCoreApplication::exit(1);
    co_return;
  }
  std::printf(client.holdsXray() && client.holdsSingBox() ? "running\n" : "incomplete\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto arguments = QCoreApplication::arguments();
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: tunnel_test_host <folder> <document file> <statistics host:port>\n");
    return 2;
  }
  QFile file(arguments[2]);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[2]));
    return 2;
  }
  zelk::v2ray::V2rayClientSettings settings;
  settings.executableDirectory = [folder = arguments[1]] { return folderOf(folder); };
  settings.apiServer = arguments[3];
  settings.xrayStartWait = std::chrono::milliseconds(300);
  settings.tunnelStartWait = std::chrono::milliseconds(100);
  zelk::v2ray::V2rayDesktopClient client([](const QString&) {}, [](const zelk::v2ray::V2rayStatus&) {}, settings);
  auto task = run(client, QString::fromUtf8(file.readAll()));
  return QCoreApplication::exec();
}
