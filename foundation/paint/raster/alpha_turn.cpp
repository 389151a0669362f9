#include "foundation/paint/raster/alpha_turn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZELK_TURN_SIMD 1
#endif

namespace zelk::paint {

namespace {

#if defined(ZELK_TURN_SIMD)
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight samples at a time by a gather, the same fixed-point steps as the plain loop: returns
// how many pixels of `n` it wrote. A gather reads four bytes from each sample, so the last three
// bytes of the source are left to the plain loop.
__attribute__((target("avx2"))) int turnRowAvx2(const uchar* bits, qsizetype stride, qsizetype size, int w, int h,
                                                std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy,
                                                int fade, uchar* out, int n) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(sx), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dx)));
  __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(sy), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dy)));
  const __m256i stepX = _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(dx) * 8u));
  const __m256i stepY = _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(dy) * 8u));
  const __m256i width = _mm256_set1_epi32(w);
  const __m256i height = _mm256_set1_epi32(h);
  const __m256i rowBytes = _mm256_set1_epi32(static_cast<int>(stride));
  const __m256i lastWhole = _mm256_set1_epi32(static_cast<int>(size - 4));
  const __m256i none = _mm256_set1_epi32(-1);
  const __m256i weight = _mm256_set1_epi32(fade);
  const __m256i half = _mm256_set1_epi32(128);
  const __m256i low = _mm256_set1_epi32(0xff);
  // Byte 0 of each 32-bit lane, packed into the low four bytes of each half.
  const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i ix = _mm256_srai_epi32(vx, 16);
    const __m256i iy = _mm256_srai_epi32(vy, 16);
    const __m256i inside =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(ix, none), _mm256_cmpgt_epi32(width, ix)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(iy, none), _mm256_cmpgt_epi32(height, iy)));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, rowBytes), ix);
    if (!_mm256_testz_si256(inside, _mm256_cmpgt_epi32(at, lastWhole))) {
      break;
    }
    const __m256i got =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(bits), at, inside, 1);
    const __m256i a =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(got, low), weight), half), 8);
    const __m256i bytes = _mm256_shuffle_epi8(a, pack);
    const __m128i eight = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), eight);
    vx = _mm256_add_epi32(vx, stepX);
    vy = _mm256_add_epi32(vy, stepY);
  }
  return x;
}
#endif

// The turn written as alpha alone, or as white with that alpha (premultiplied ARGB32).
template <typename Pixel>
void turnInto(const QImage& source, QImage& target, const QRegion& region, double side, double ratio, double turns,
              double opacity) {
  const double angle = 2 * std::numbers::pi * turns;
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  const double centre = side / 2;
  // Source pixels per logical pixel of the square.
  const double k = source.width() / side;
  const int fade = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
  const int w = source.width();
  const int h = source.height();
  const uchar* bits = source.constBits();
  const qsizetype stride = source.bytesPerLine();
  // Source coordinates in 16.16 fixed point along each row: a float floor per pixel costs
  // more than the sampling itself.
  constexpr double kOne = 65536.0;
  const auto fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * kOne)); };
  const std::int32_t dx = fixed(cosA * k / ratio);
  const std::int32_t dy = fixed(-sinA * k / ratio);
#if defined(ZELK_TURN_SIMD)
  const bool avx2 = hasAvx2();
#endif
  for (const QRect& logical : region) {
    const QRect area =
        QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect() & target.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const double ly = (y + 0.5) / ratio - centre;
      const double lx0 = 0.5 / ratio - centre;
      // The inverse turn of the row's first pixel centre, in source pixels, stepped on to the
      // area's left: a pixel samples the same wherever the region's rectangles begin.
      const auto from = static_cast<std::uint32_t>(area.left());
      std::int32_t sx =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(fixed((cosA * lx0 + sinA * ly + centre) * k)) +
                                    static_cast<std::uint32_t>(dx) * from);
      std::int32_t sy =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(fixed((-sinA * lx0 + cosA * ly + centre) * k)) +
                                    static_cast<std::uint32_t>(dy) * from);
      auto* out = reinterpret_cast<Pixel*>(target.scanLine(y));
      int x = area.left();
#if defined(ZELK_TURN_SIMD)
      if constexpr (sizeof(Pixel) == 1) {
        if (avx2) {
          const int done =
              turnRowAvx2(bits, stride, source.sizeInBytes(), w, h, sx, sy, dx, dy, fade, out + x, area.width());
          x += done;
          sx = static_cast<std::int32_t>(static_cast<std::uint32_t>(sx) + static_cast<std::uint32_t>(dx) * done);
          sy = static_cast<std::int32_t>(static_cast<std::uint32_t>(sy) + static_cast<std::uint32_t>(dy) * done);
        }
      }
#endif
      for (; x <= area.right(); ++x, sx += dx, sy += dy) {
        // An arithmetic shift floors negative coordinates too.
        const int ix = sx >> 16;
        const int iy = sy >> 16;
        const int a = (static_cast<unsigned>(ix) < static_cast<unsigned>(w) &&
                       static_cast<unsigned>(iy) < static_cast<unsigned>(h))
                          ? bits[iy * stride + ix]
                          : 0;
        const auto alpha = static_cast<std::uint32_t>((a * fade + 128) >> 8);
        if constexpr (sizeof(Pixel) == 1) {
          out[x] = static_cast<Pixel>(alpha);
        } else {
          out[x] = alpha * 0x01010101u;
        }
      }
    }
  }
}

}  // namespace

void turnAlpha(const QImage& source, QImage& target, const QRegion& region, double side, double ratio, double turns,
               double opacity) {
  Q_ASSERT(source.format() == QImage::Format_Alpha8);
  if (target.format() == QImage::Format_ARGB32_Premultiplied) {
    turnInto<std::uint32_t>(source, target, region, side, ratio, turns, opacity);
    return;
  }
  Q_ASSERT(target.format() == QImage::Format_Alpha8);
  turnInto<uchar>(source, target, region, side, ratio, turns, opacity);
}

}  // namespace zelk::paint
