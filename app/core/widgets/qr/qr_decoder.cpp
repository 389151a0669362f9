/*
 * Flattens a picture to one grey byte per pixel and has ZXing look for a QR code in it, first as
 * it is and then with the levels inverted. A null picture or a failed read gives no text.
 */
#include "app/core/widgets/qr/qr_decoder.h"

#include <ZXing/ReadBarcode.h>

#include <vector>

namespace zelk::ui {

std::optional<QString> QrDecoder::decodeAsIs(const QImage& image, bool inverted) {
  if (image.isNull()) {
    return std::nullopt;
  }
  // Grey levels, transparent pixels as the dark ground they are shown on.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const int w = argb.width(), h = argb.height();
  std::vector<std::uint8_t> lum(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Scaling by alpha lays the pixel over black: white at alpha 128 becomes 128. Inverting
      // comes afterwards, so clear pixels turn white then.
      const int grey = qGray(line[x]) * qAlpha(line[x]) / 255;
      lum[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(inverted ? 255 - grey : grey);
    }
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode({lum.data(), w, h, ZXing::ImageFormat::Lum}, hints);
  if (!result.isValid()) {
    return std::nullopt;
  }
  return QString::fromStdString(result.text());
}

std::optional<QString> QrDecoder::decode(const QImage& image) {
  if (auto text = decodeAsIs(image)) {
    return text;
  }
  return decodeAsIs(image, true);
}

}  // namespace zelk::ui
