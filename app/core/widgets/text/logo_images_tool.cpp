// Renders the raster logos at build time: logo_images_tool <mark.svg> <out dir>
// writes logo-desktop.png (the sidebar's mark) and main_logo.webp (the home circle's).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool render(QSvgRenderer& svg, int side, const QString& path, const char* format) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so it is cleared before the mark is blended over it.
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the image is handed to the writer.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, side, side));
  }
  QImageWriter writer(path, format);
  if (QByteArray(format) == "webp") {
    writer.setQuality(100);  // lossless: the mark's edges stay clean
  }
  if (!writer.write(image)) {
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the application object exists, because that is when Qt picks its platform plugin;
  // offscreen needs no display on the build machine.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // QGuiApplication has taken out the options Qt itself knows, so this counts only the rest:
  // program, picture and directory.
  if (argc != 3) {
    std::fprintf(stderr, "usage: logo_images_tool <mark.svg> <out dir>\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  QDir().mkpath(out.path());
  // A failure on the first logo skips the second.
  const bool ok = render(svg, 256, out.filePath("logo-desktop.png"), "png") &&
                  render(svg, 512, out.filePath("main_logo.webp"), "webp");
  return ok ? 0 : 1;
}
