// Lays out the assets folder of a build: the repository's own assets, the round and
// rectangular flags and the standard glyphs taken from their packages, and the raster
// pictures rendered from our drawings.
//
// asset_builder --source <repo assets> --drawings <drawings> --packages <node_modules>
//               --raleway <dir> --inter <dir> --out <assets>
#include "app/core/widgets/flags/flag_table.h"

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

QTextStream& err() {
  static QTextStream stream(stderr);
  return stream;
}

bool copyFile(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  if (!QFile::copy(from, to)) {
    err() << "asset_builder: could not copy " << from << " to " << to << Qt::endl;
    return false;
  }
  // Package files may be read-only; the next build replaces them.
  QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return true;
}

bool copyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  bool ok = true;
  while (it.hasNext()) {
    const QString file = it.next();
    ok = copyFile(file, to + QLatin1Char('/') + QDir(from).relativeFilePath(file)) && ok;
  }
  return ok;
}

// The package names a few codes differently.
QString circleFlagsName(const QString& code) {
  if (code == QLatin1String("AB")) {
    return QStringLiteral("ge-ab");
  }
  return code.toLower();
}

bool buildRoundFlags(const QString& packages, const QString& out) {
  const QString from = packages + QStringLiteral("/circle-flags/flags/");
  bool ok = true;
  for (const zelk::ui::FlagEntry& entry : zelk::ui::flagTable()) {
    const QString target = out + QStringLiteral("/icons/flags/") + QString::fromUtf16(entry.fileName) + ".svg";
    if (QFileInfo::exists(target)) {
      continue;  // drawn by us
    }
    const QString source = from + circleFlagsName(QString::fromLatin1(entry.code)) + ".svg";
    if (!QFileInfo::exists(source)) {
      err() << "asset_builder: no round flag for " << entry.code << " (" << source << ")" << Qt::endl;
      ok = false;
      continue;
    }
    ok = copyFile(source, target) && ok;
  }
  return ok;
}

bool buildRectFlags(const QString& packages, const QString& out) {
  const QDir from(packages + QStringLiteral("/flag-icons/flags/4x3"));
  const QStringList files = from.entryList({QStringLiteral("*.svg")}, QDir::Files);
  if (files.isEmpty()) {
    err() << "asset_builder: no rectangular flags in " << from.path() << Qt::endl;
    return false;
  }
  bool ok = true;
  for (const QString& file : files) {
    ok = copyFile(from.filePath(file), out + QStringLiteral("/icons/flags_rect/") + file) && ok;
  }
  return ok;
}

// The standard glyphs under our names, from the outline and filled sets.
struct Glyph {
  const char* name;
  const char* source;
};
constexpr Glyph kGlyphs[] = {
    {"globe", "outline/world"},
    {"search", "outline/search"},
    {"plus", "outline/plus"},
    {"info", "outline/info-circle"},
    {"shield", "filled/shield"},
    {"shield_outline", "outline/shield"},
    {"check_circle", "filled/circle-check"},
    {"error_outline", "outline/alert-circle"},
    {"camera", "outline/camera"},
    {"close", "outline/x"},
    {"check", "outline/check"},
};

bool buildGlyphs(const QString& packages, const QString& out) {
  bool ok = true;
  for (const Glyph& glyph : kGlyphs) {
    const QString source = packages + QStringLiteral("/@tabler/icons/icons/") + glyph.source + ".svg";
    ok = copyFile(source, out + QStringLiteral("/icons/glyphs/") + glyph.name + ".svg") && ok;
  }
  return ok;
}

bool copyLicences(const QString& packages, const QString& out) {
  const std::pair<const char*, const char*> licences[] = {
      {"circle-flags/LICENSE.md", "circle-flags.txt"},
      {"flag-icons/LICENSE", "flag-icons.txt"},
      {"@tabler/icons/LICENSE", "tabler-icons.txt"},
  };
  bool ok = true;
  for (const auto& [from, to] : licences) {
    ok = copyFile(packages + QLatin1Char('/') + from, out + QStringLiteral("/licenses/") + to) && ok;
  }
  return ok;
}

// The static faces of every weight the screens use, with their licences, so the program brings
// its own fonts wherever it runs.
bool copyFonts(const QString& raleway, const QString& inter, const QString& out) {
  if (raleway.isEmpty() || inter.isEmpty()) {
    return true;
  }
  const char* ralewayFaces[] = {"400Regular", "500Medium", "600SemiBold", "700Bold", "800ExtraBold", "900Black"};
  const char* interFaces[] = {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black"};
  bool ok = true;
  for (const char* face : ralewayFaces) {
    const QString file = QStringLiteral("Raleway_%1.ttf").arg(QLatin1String(face));
    ok =
        copyFile(raleway + QLatin1Char('/') + face + QLatin1Char('/') + file, out + QStringLiteral("/fonts/") + file) &&
        ok;
  }
  for (const char* face : interFaces) {
    const QString file = QStringLiteral("Inter-%1.otf").arg(QLatin1String(face));
    ok = copyFile(inter + QLatin1Char('/') + file, out + QStringLiteral("/fonts/") + file) && ok;
  }
  ok = copyFile(raleway + QStringLiteral("/LICENSE_FONT"), out + QStringLiteral("/licenses/raleway.txt")) && ok;
  const QString interLicence = QStringLiteral("/usr/share/doc/fonts-inter/copyright");
  if (QFileInfo::exists(interLicence)) {
    ok = copyFile(interLicence, out + QStringLiteral("/licenses/inter.txt")) && ok;
  }
  return ok;
}

// Fades a picture to transparent towards its edges: alpha rises from 0 at an edge to full at
// the given fraction of the width or height in from it. A picture laid over the application's
// background then shows no seam where it ends.
void fadeEdges(QImage& image, const QJsonObject& fade) {
  const double left = fade.value("left").toDouble();
  const double right = fade.value("right").toDouble();
  const double top = fade.value("top").toDouble();
  const double bottom = fade.value("bottom").toDouble();
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  const auto band = [](QLinearGradient& g, double from, double to) {
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(std::clamp(from, 0.0, 0.5), Qt::black);
    g.setColorAt(std::clamp(1 - to, 0.5, 1.0), Qt::black);
    g.setColorAt(1, Qt::transparent);
  };
  QLinearGradient across(0, 0, image.width(), 0);
  band(across, left, right);
  painter.fillRect(image.rect(), across);
  QLinearGradient down(0, 0, 0, image.height());
  band(down, top, bottom);
  painter.fillRect(image.rect(), down);
}

// rasters.json: [{"drawing": "x.svg", "output": "images/x.webp", "width": W, "height": H,
//                 "fade": {"left": f, "top": f, "right": f, "bottom": f}}, ...]; "fade" is optional.
bool renderRasters(const QString& drawings, const QString& out) {
  QFile manifest(drawings + QStringLiteral("/rasters.json"));
  if (!manifest.open(QIODevice::ReadOnly)) {
    return true;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(manifest.readAll(), &parseError);
  if (!doc.isArray()) {
    err() << "asset_builder: rasters.json: " << parseError.errorString() << Qt::endl;
    return false;
  }
  bool ok = true;
  for (const QJsonValue& value : doc.array()) {
    const QJsonObject entry = value.toObject();
    const QString drawing = drawings + QLatin1Char('/') + entry.value("drawing").toString();
    const QString output = out + QLatin1Char('/') + entry.value("output").toString();
    const QSize size(entry.value("width").toInt(), entry.value("height").toInt());
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid() || size.isEmpty()) {
      err() << "asset_builder: cannot render " << drawing << Qt::endl;
      ok = false;
      continue;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
      renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (entry.contains("fade")) {
      fadeEdges(image, entry.value("fade").toObject());
    }
    // An opaque picture is written without its alpha channel: a third smaller.
    bool opaque = true;
    for (int y = 0; y < image.height() && opaque; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width() && opaque; ++x) {
        opaque = qAlpha(line[x]) == 255;
      }
    }
    if (opaque) {
      image = image.convertToFormat(QImage::Format_RGB32);
    }
    QDir().mkpath(QFileInfo(output).absolutePath());
    QImageWriter writer(output);
    // PNG reads the quality as its compression (0: the smallest file); WebP as lossy quality.
    const bool png = output.endsWith(QLatin1String(".png"));
    writer.setQuality(entry.value("quality").toInt(png ? 0 : 90));
    if (!writer.write(image)) {
      err() << "asset_builder: cannot write " << output << ": " << writer.errorString() << Qt::endl;
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOptions({{"source", "The repository's assets folder.", "dir"},
                     {"drawings", "Our drawings of the raster pictures.", "dir"},
                     {"packages", "The installed asset packages (node_modules).", "dir"},
                     {"raleway", "The Raleway package's folder.", "dir"},
                     {"inter", "The folder of Inter's static faces.", "dir"},
                     {"out", "The assets folder to lay out.", "dir"}});
  parser.process(app);
  const QString out = parser.value("out");
  if (out.isEmpty() || parser.value("source").isEmpty() || parser.value("packages").isEmpty()) {
    err() << "asset_builder: --source, --packages and --out are needed" << Qt::endl;
    return 2;
  }
  // Other build steps write into the same folder (the raster logos), so only the folders laid out
  // here from the packages start afresh.
  for (const char* owned : {"icons/flags", "icons/flags_rect", "icons/glyphs", "fonts"}) {
    QDir(out + QLatin1Char('/') + QLatin1String(owned)).removeRecursively();
  }
  bool ok = copyTree(parser.value("source"), out);
  ok = buildRoundFlags(parser.value("packages"), out) && ok;
  ok = buildRectFlags(parser.value("packages"), out) && ok;
  ok = buildGlyphs(parser.value("packages"), out) && ok;
  ok = copyLicences(parser.value("packages"), out) && ok;
  ok = copyFonts(parser.value("raleway"), parser.value("inter"), out) && ok;
  ok = renderRasters(parser.value("drawings"), out) && ok;
  return ok ? 0 : 1;
}
