#pragma once

#include <QImage>
#include <QRgb>

namespace zelk::paint {

// Whole-picture blends on premultiplied ARGB32 pixels, rounded exactly as Qt's raster engine
// rounds them. QPainter takes its span path for these modes and, above about a hundred rows,
// splits each over its paint threads, which costs more in hand-offs than the blend; a picture
// redrawn on every frame (glass over the moving background) blends here in one straight pass.

// `colour` (premultiplied) over every pixel, as fillRect of the whole picture with it.
void fillSourceOver(QImage& image, QRgb colour);

// Every pixel kept by the alpha of the pixel at the same place of `coverage` (destination-in,
// as drawImage of `coverage` at the origin in that mode); pixels beyond `coverage` stay.
void keepCoverage(QImage& image, const QImage& coverage);

// fillSourceOver() then keepCoverage(), in one pass.
void tintAndKeepCoverage(QImage& image, QRgb colour, const QImage& coverage);

}  // namespace zelk::paint
