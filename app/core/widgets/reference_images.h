#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

namespace zelk::ui::testing {

// Reference renderings are kept under the build folder for a person to look at.
inline void saveReference(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("ZELK_BINARY_DIR", QDir::tempPath()) + "/reference_png";
  QDir().mkpath(dir);
  image.save(dir + "/" + name + ".png");
}

// White glows on transparent pixels are easier to judge over black. The density is kept, so a
// picture made at twice the pixels fills the whole result, not its top-left quarter.
inline QImage overBlack(const QImage& image) {
  QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(image.devicePixelRatio());
  out.fill(Qt::black);
  QPainter p(&out);
  p.drawImage(0, 0, image);
  return out;
}

inline QImage transparentImage(int w, int h, qreal dpr = 1.0) {
  QImage image(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace zelk::ui::testing
