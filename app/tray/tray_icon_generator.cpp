// Build step: writes the tray icon file that ships beside the executable.
#include "app/tray/tray_icon_painter.h"

#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
    return 2;
  }
  QGuiApplication application(argc, argv);
  QImageWriter writer(QString::fromLocal8Bit(argv[1]), "ico");
  // One 256-pixel picture; the shell scales it down for the notification area.
  if (!writer.write(zelk::app::TrayIconPainter::render(256))) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}
