#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace zelk::ui {

// Reads a QR code from a picture. The decoder reads dark modules on a light ground only, so a
// light-on-dark symbol (ours, or one on a phone in dark mode) is read from the inverted picture
// when the picture as it is gives nothing.
class QrDecoder {
 public:
  [[nodiscard]] static std::optional<QString> decode(const QImage& image);
  // One pass, without the inverted try.
  [[nodiscard]] static std::optional<QString> decodeAsIs(const QImage& image, bool inverted = false);

  QrDecoder() = delete;
};

}  // namespace zelk::ui
