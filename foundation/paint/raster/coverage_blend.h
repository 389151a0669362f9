#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>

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

// Pictures laid over a target's pixels as QPainter::drawImage(at, source, area) lays them with
// source-over and no clip but the target's edges: `target` is premultiplied ARGB32 or RGB32 (a
// window's backing store), `area` the part of `source` laid, its top-left going to `at`. A
// widget's kept picture drawn on each step of the moving background is laid here straight,
// rather than through QPainter's clip for each rectangle of the step's region, whose cost grows
// with the region's rectangles. Four pixels at a time where the processor has SSE2; fully
// transparent groups of source pixels are skipped, as Qt's own blend skips them.

// Whether every pixel of `area` (clipped to the picture) of a premultiplied ARGB32 or RGB32 picture
// is opaque: what such a part of a picture is laid over is left with none of its own pixels.
// False for an empty area or another format.
[[nodiscard]] bool isOpaqueWithin(const QImage& image, const QRect& area);

// `source` premultiplied ARGB32.
void blendSourceOver(QImage& target, const QPoint& at, const QImage& source, const QRect& area);
// One row of blendSourceOver(): `width` pixels of `in` over as many of `out`.
void blendRow(uint32_t* out, const uint32_t* in, int width);
// `source` Alpha8, laid as black with that alpha (as QPainter draws an Alpha8 image): each
// channel of the target kept by 255 minus the alpha.
void shadeByAlpha(QImage& target, const QPoint& at, const QImage& source, const QRect& area);
// One row of shadeByAlpha(): `width` pixels of `out` shaded by as many alphas.
void shadeRow(uint32_t* out, const uchar* alpha, int width);

// `source` Alpha8, laid as white with that alpha (as drawImage of the premultiplied white image):
// a glow kept as its alpha alone, laid without widening it first.
void lightenByAlpha(QImage& target, const QPoint& at, const QImage& source, const QRect& area);

}  // namespace zelk::paint
