#pragma once

#include <QImage>

namespace zelk::paint {

// What the blur reads beyond the image's edge: nothing (shapes fade out at the
// border) or the edge pixel repeated (a backdrop keeps its colour at the border).
enum class BlurEdge { Transparent, Clamp };

// The one conversion from a box-shadow blur radius to a Gaussian sigma;
// a radius of 0 (or less) means no blur.
[[nodiscard]] double sigmaFromBlurRadius(double blurRadius);

// The blur of `sigma` (logical pixels, at `dpr`) works on cells of this many device pixels a side
// (1: on the pixels themselves), from the image's top-left corner: pictures that are the same but
// for a run of whole cells of equal columns, or rows, blur the same but for that run.
[[nodiscard]] int blurCellSize(double sigma, qreal dpr);

// Gaussian blur approximated by three box passes per axis. `sigma` is in logical
// pixels and is multiplied by the image's device pixel ratio; large sigmas are
// blurred on a downsampled copy. Returns a premultiplied ARGB32 image of the same
// size and device pixel ratio; a Grayscale8 image (an opaque grey picture in a quarter
// of the memory) is blurred as it is and stays Grayscale8.
[[nodiscard]] QImage gaussianBlur(const QImage& image, double sigma, BlurEdge edge = BlurEdge::Transparent);

// In place variant; the image is converted to premultiplied ARGB32 first unless it is Grayscale8.
void gaussianBlurInPlace(QImage& image, double sigma, BlurEdge edge = BlurEdge::Transparent);

}  // namespace zelk::paint
