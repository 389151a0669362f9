#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// The arithmetic of premultiplied ARGB32 pixels that the hand-written blends share, rounded
// exactly as Qt's raster engine rounds it.
namespace zelk::paint::pixels {

// Qt's multiplication of four premultiplied channels by a / 255: two channels at a time in the
// 0x00ff00ff lanes, with its rounding.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
  x &= 0xff00ff00u;
  return x | t;
}

// Pixel s over pixel d, as Qt's source-over: with s opaque byteMul(d, 0) is 0, with s clear
// byteMul(d, 255) is d, so the one formula covers Qt's two shortcuts too.
inline uint32_t over(uint32_t s, uint32_t d) { return s + byteMul(d, 255 - (s >> 24)); }

#if defined(__GNUC__) && defined(__x86_64__)
// byteMul() of eight pixels, each by the factor in both 16-bit halves of its lane.
__attribute__((target("avx2"))) inline __m256i byteMul8(__m256i px, __m256i factor) {
  const __m256i rbMask = _mm256_set1_epi32(0x00ff00ff);
  const __m256i half = _mm256_set1_epi16(0x80);
  __m256i ag = _mm256_mullo_epi16(_mm256_srli_epi16(px, 8), factor);
  __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(px, rbMask), factor);
  rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
  ag = _mm256_andnot_si256(rbMask, _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half));
  return _mm256_or_si256(ag, rb);
}
#endif

// Where `area` of `source` laid on `target` with its top-left at `at` comes from, clipped to both
// pictures; its place in `target` is that moved by `at - area.topLeft()`.
inline QRect laidSource(const QImage& target, const QPoint& at, const QImage& source, const QRect& area) {
  const QRect from = area & source.rect();
  const QRect to = from.translated(at - area.topLeft()) & target.rect();
  return to.translated(area.topLeft() - at);
}

}  // namespace zelk::paint::pixels
