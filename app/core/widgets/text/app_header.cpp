/*
 * Draws the logo from an SVG, optionally in a single colour, and keeps the result as an image. The
 * painter shares one renderer between all logos; the widget calls it only when its kept image no
 * longer fits the pixel size or ratio, and otherwise just copies that image.
 */
#include "app/core/widgets/text/app_header.h"

#include "foundation/assets/asset_bundle.h"
#include "foundation/paint/painter_state.h"

#include <QLoggingCategory>
#include <QSvgRenderer>

#include <cmath>

namespace zelk::ui {
namespace {

Q_LOGGING_CATEGORY(lcLogo, "zelk.ui.logo")

}  // namespace

// Loaded on first use and kept for the rest of the process. A failed read is remembered as null
// too, so the warning appears once and paint() then draws nothing.
QSvgRenderer* AppLogoPainter::picture() {
  static QSvgRenderer* renderer = [] {
    const QString path = assets::AssetBundle::filePath(AppLogoDesign::kAsset);
    auto* svg = new QSvgRenderer(path);
    if (!svg->isValid()) {
      qCWarning(lcLogo) << "The logo" << path << "could not be read";
      delete svg;
      return static_cast<QSvgRenderer*>(nullptr);
    }
    svg->setAspectRatioMode(Qt::KeepAspectRatio);
    return svg;
  }();
  return renderer;
}

void AppLogoPainter::paint(QPainter& painter, const QRectF& box, std::optional<QColor> tint) {
  QSvgRenderer* svg = picture();
  if (!svg || box.isEmpty()) {
    return;
  }
  // The largest size with the picture's proportions, centred in the box: a 200 by 50 view box in a
  // 100 by 40 box becomes 100 by 25, starting 7.5 down.
  const QSizeF fitted = svg->viewBoxF().size().scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted);
  if (!tint) {
    svg->render(&painter, target);
    return;
  }
  // Tinting needs a layer of its own, so the colour lands only on the picture's pixels.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The layer matches the pixels finally covered, so the tinted picture stays sharp. A target 100
  // wide under a painter scale of 1.5 and a device ratio of 2 gets a layer 300 wide.
  const QRect pixels = painter.transform().mapRect(target).toAlignedRect();
  const double scale = pixels.width() / std::max(1.0, target.width());
  QImage layer(QSize(std::max(1, static_cast<int>(std::ceil(target.width() * scale * dpr))),
                     std::max(1, static_cast<int>(std::ceil(target.height() * scale * dpr)))),
               QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    svg->render(&p, QRectF(QPointF(0, 0), QSizeF(layer.size())));
    // SourceIn replaces the picture's colours with the tint but keeps its alpha, so soft edges
    // stay soft.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(layer.rect(), *tint);
  }
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, layer);
}

AppLogo::AppLogo(double height, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), _height(height), _color(color) {
  setObjectName(QStringLiteral("app_logo"));
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
}

void AppLogo::setLogoHeight(double height) {
  if (height == _height) {
    return;
  }
  _height = height;
  // Must be dropped here: heights of 21.2 and 21.8 both round up to 22, so paintEvent could find
  // the size unchanged and show the old picture.
  _cache = QImage();
  updateGeometry();
  resize(sizeHint());
  update();
}

QSize AppLogo::sizeHint() const {
  const QSizeF size = logoSize();
  return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void AppLogo::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
  if (_cache.size() != pixels || _cache.devicePixelRatio() != dpr) {
    _cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing below can use the widget's logical
    // coordinates.
    _cache.setDevicePixelRatio(dpr);
    _cache.fill(Qt::transparent);
    QPainter p(&_cache);
    p.setRenderHint(QPainter::Antialiasing);
    // The box keeps its proportions; the widget may be laid out larger, the picture stays centred.
    const QSizeF box = logoSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
    AppLogoPainter::paint(p, QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box), _color);
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), _cache);
}

}  // namespace zelk::ui
