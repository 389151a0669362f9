#pragma once

#include "foundation/i18n/translator.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSize>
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

// The pictures every screen leaves: the three reference sizes, the window the application opens
// on a 1920x1080 display (the tablet layout), and the Russian texts on a phone and a desktop.
struct PictureCase {
  const char* name;
  QSize size;
  const char* locale;
};
inline constexpr PictureCase kPictureCases[] = {
    {"phone", {393, 852}, "en"},          {"tablet", {834, 1194}, "en"},  {"desktop", {1440, 900}, "en"},
    {"window_900x950", {900, 950}, "en"}, {"phone_ru", {393, 852}, "ru"}, {"desktop_ru", {1440, 900}, "ru"},
};

// The interface's language for as long as it lives; the one before comes back after.
class ScopedLocale {
 public:
  explicit ScopedLocale(const QString& locale) : _previous(i18n::Translator::instance().locale()) {
    i18n::Translator::instance().setLocale(locale);
  }
  ~ScopedLocale() { i18n::Translator::instance().setLocale(_previous); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  QString _previous;
};

inline QImage transparentImage(int w, int h, qreal dpr = 1.0) {
  QImage image(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace zelk::ui::testing
