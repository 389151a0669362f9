#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace zelk::ui {

// The standard glyphs of the interface, shipped as "assets/icons/glyphs/<name>.svg".
enum class Glyph {
  Globe,
  Search,
  Plus,
  Info,
  Shield,
  ShieldOutline,
  CheckCircle,
  ErrorOutline,
  Camera,
  Close,
  Check,
};

// Draws glyphs and other one-colour pictures in a colour of the caller's: the picture's own
// colours are replaced, its coverage kept (source-in).
class GlyphPainter {
 public:
  [[nodiscard]] static QString assetPath(Glyph glyph);

  // The glyph, fitted inside `box` and centred, in `color`.
  static void paint(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color);

  // Any SVG asset, fitted inside `box` and centred, in `color`. Nothing is drawn when the
  // picture is missing (logged once by the asset cache).
  static void paintTinted(QPainter& painter, const QString& assetKey, const QRectF& box, const QColor& color);

  // The tinted picture at `pixelSize`, or a null image; cached.
  [[nodiscard]] static QImage tintedImage(const QString& assetKey, QSize pixelSize, const QColor& color);
};

}  // namespace zelk::ui
