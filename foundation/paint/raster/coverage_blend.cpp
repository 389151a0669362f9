/*
 * Lays premultiplied pictures and Alpha8 masks over 32-bit images, tints images or cuts them by
 * another picture's alpha, and tests whether an area is opaque. Whole-image calls go through one
 * of two row walkers, which settle clipping and overlap and hand raw row pointers to a row kernel;
 * the row calls go straight to a kernel. On x86-64 the kernel works eight or four pixels at a
 * time, as the processor allows, and passes a row's remainder down to narrower code, so the widths
 * must round alike. The arithmetic relies on premultiplied input: no channel above its pixel's
 * alpha.
 */
#include "foundation/paint/raster/coverage_blend.h"

#include "foundation/paint/raster/pixel_math.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZELK_LAYING_SIMD 1
#endif

namespace zelk::paint {
namespace {

using pixels::byteMul;
using pixels::over;

// An alpha laid as black (the alpha alone) or as white (the alpha in every byte), premultiplied.
template <bool White>
inline uint32_t laidOf(uint32_t alpha) {
  // The product cannot carry between bytes, as alpha is at most 255: 0x80 gives 0x80808080 as
  // white and 0x80000000 as black.
  return White ? alpha * 0x01010101u : alpha << 24;
}

template <bool White>
void alphaRowPlain(uint32_t* out, const uchar* in, int w) {
  for (int x = 0; x < w; ++x) {
    out[x] = over(laidOf<White>(in[x]), out[x]);
  }
}

// The rows of `area` of `source` with the rows of `target` they land on from `at`, clipped to
// both pictures: op(out, in, width) for each row.
template <typename Op>
void eachLaidRow(QImage& target, const QPoint& at, const QImage& source, const QRect& area, Op op) {
  // Checked before the format assertion, since a null image has no valid format.
  if (target.isNull() || source.isNull()) {
    return;
  }
  Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied || target.format() == QImage::Format_RGB32);
  const QRect from = pixels::laidSource(target, at, source, area);
  // A source pixel keeps its offset from the area's corner, even when clipping moves the start:
  // with `area` at (10, 0) and `at` (2, 5), a clipped start of (12, 0) lands on (4, 5).
  const QRect to = from.translated(at - area.topLeft());
  // One byte a pixel for Alpha8 and four for ARGB32, so the same walk serves masks and pictures;
  // `op` must read `in` accordingly.
  const int bytes = source.depth() / 8;
  for (int r = 0; r < to.height(); ++r) {
    auto* out = reinterpret_cast<uint32_t*>(target.scanLine(to.top() + r)) + to.left();
    const uchar* in = source.constScanLine(from.top() + r) + static_cast<qsizetype>(from.left()) * bytes;
    op(out, in, to.width());
  }
}

// Each row of `image` through `op`, with the row of `coverage` at the same place where it has one.
template <typename Op>
void eachRow(QImage& image, const QImage* coverage, Op op) {
  if (image.isNull()) {
    return;
  }
  Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Rows below the coverage's last one keep null and 0 here, so `op` may read `under` only at
    // indices below `covered`.
    const uint32_t* under = nullptr;
    int covered = 0;
    if (coverage && y < coverage->height()) {
      Q_ASSERT(coverage->format() == QImage::Format_ARGB32_Premultiplied);
      under = reinterpret_cast<const uint32_t*>(coverage->constScanLine(y));
      covered = std::min(w, coverage->width());
    }
    op(row, under, covered, w);
  }
}

}  // namespace

// `colour` must be premultiplied. A channel above its alpha could make the plain 32-bit addition
// overflow one byte and carry into the next channel.
void fillSourceOver(QImage& image, QRgb colour) {
  const uint32_t keep = 255 - qAlpha(colour);
  eachRow(image, nullptr, [&](uint32_t* row, const uint32_t*, int, int w) {
    for (int x = 0; x < w; ++x) {
      row[x] = colour + byteMul(row[x], keep);
    }
  });
}

// Scales all four channels by the coverage's alpha, so the result stays premultiplied; alpha 0
// clears a pixel. Pixels beyond the coverage's width or height are left as they were, not cleared.
void keepCoverage(QImage& image, const QImage& coverage) {
  eachRow(image, &coverage, [&](uint32_t* row, const uint32_t* under, int covered, int) {
    for (int x = 0; x < covered; ++x) {
      row[x] = byteMul(row[x], under[x] >> 24);
    }
  });
}

namespace {

// One row tinted, then cut by the coverage's alpha over its first `covered` pixels, from `x` on.
void tintCutRowPlain(uint32_t* row, const uint32_t* under, int x, int covered, int w, uint32_t colour, uint32_t keep) {
  // Tint first, then cut: both multiplications round, so swapping or merging them could change the
  // result by a level and part this loop from the wide ones.
  for (; x < covered; ++x) {
    row[x] = byteMul(colour + byteMul(row[x], keep), under[x] >> 24);
  }
  // Past the coverage the tint stays uncut. The maximum lets a caller start at an `x` already
  // beyond `covered` without going back over finished pixels.
  for (x = std::max(x, covered); x < w; ++x) {
    row[x] = colour + byteMul(row[x], keep);
  }
}

#if defined(ZELK_LAYING_SIMD)
// Qt's byteMul of each pixel by a factor of its own, in the 0x00ff00ff lanes as Qt's SIMD blends
// work them: `factor` holds each pixel's factor in both of its 16-bit halves. Four pixels with
// SSE2 (every x86-64 processor), eight with AVX2, chosen once at run time.
inline __m128i byteMul4(__m128i px, __m128i factor) {
  const __m128i rbMask = _mm_set1_epi32(0x00ff00ff);
  const __m128i half = _mm_set1_epi16(0x80);
  // Splitting alpha and green from red and blue gives each channel 16 bits for its product. The
  // largest sum, 65025 + 254 + 128 = 65407, still fits.
  __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(px, 8), factor);
  __m128i rb = _mm_mullo_epi16(_mm_and_si128(px, rbMask), factor);
  // Division by 255 with rounding, without dividing: for 200 by 128, (25600 + 100 + 128) >> 8 is
  // 100.
  rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
  // The alpha and green results already sit in the high byte of their halves, where they belong,
  // so masking off the low byte replaces the shift down and back.
  ag = _mm_andnot_si128(rbMask, _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half));
  return _mm_or_si128(ag, rb);
}

// 255 minus each pixel's alpha, in both 16-bit halves of the pixel.
inline __m128i keepOf4(__m128i alpha32) {
  const __m128i keep = _mm_sub_epi32(_mm_set1_epi32(255), alpha32);
  // The multiplication works on 16-bit halves, so both need the factor: alpha 64 leaves 191, held
  // as 0x00bf00bf.
  return _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
}

void blendRowSse2(uint32_t* out, const uint32_t* in, int w) {
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i alpha = _mm_srli_epi32(s, 24);
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()));
    // A premultiplied pixel with alpha 0 has no colour either, so four of them change nothing and
    // the target need not even be read.
    if (clear == 0xffff) {
      continue;
    }
    // At alpha 255 nothing of the target is kept, so the source is stored as it is.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(255))) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), s);
      continue;
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
    // Bytes can be added without saturation: a source channel is at most alpha and the kept part
    // at most 255 - alpha. On an opaque target the alphas sum to exactly 255, so it stays opaque.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi8(s, byteMul4(d, keepOf4(alpha))));
  }
  for (; x < w; ++x) {
    out[x] = over(in[x], out[x]);
  }
}

template <bool White>
inline __m128i laidOf4(__m128i alpha32) {
  if constexpr (White) {
    // Doubling twice spreads the low byte over the pixel: 0x40, then 0x4040, then 0x40404040.
    const __m128i two = _mm_or_si128(alpha32, _mm_slli_epi32(alpha32, 8));
    return _mm_or_si128(two, _mm_slli_epi32(two, 16));
  } else {
    return _mm_slli_epi32(alpha32, 24);
  }
}

// One Alpha8 row laid as black or white over `out`; groups of clear alphas are skipped.
template <bool White>
void alphaRowSse2(uint32_t* out, const uchar* in, int w) {
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    uint32_t four;
    // Reads exactly four bytes at whatever alignment the mask row has, so the load never passes
    // the row's end.
    std::memcpy(&four, in + x, 4);
    if (four == 0) {
      continue;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_add_epi8(laidOf4<White>(alpha), byteMul4(d, keepOf4(alpha))));
  }
  alphaRowPlain<White>(out + x, in + x, w - x);
}

// Must match tintCutRowPlain pixel for pixel. With `covered` 6 and `w` 15, the first loop takes
// pixels 0 to 3, the plain code 4 and 5, the second loop 6 to 13 and the plain code 14.
void tintCutRowSse2(uint32_t* row, const uint32_t* under, int covered, int w, uint32_t colour, uint32_t keep) {
  const __m128i tint = _mm_set1_epi32(static_cast<int>(colour));
  const __m128i kept = _mm_set1_epi32(static_cast<int>(keep | (keep << 16)));
  int x = 0;
  for (; x + 4 <= covered; x += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i alpha = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x)), 24);
    const __m128i tinted = _mm_add_epi8(tint, byteMul4(d, kept));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                     byteMul4(tinted, _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16))));
  }
  if (x < covered) {
    // Passing `covered` as the width too stops the plain code at the coverage's edge, leaving the
    // uncut stretch to the four-pixel loop below.
    tintCutRowPlain(row, under, x, covered, covered, colour, keep);
    x = covered;
  }
  for (; x + 4 <= w; x += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_add_epi8(tint, byteMul4(d, kept)));
  }
  tintCutRowPlain(row, under, x, covered, w, colour, keep);
}

using pixels::byteMul8;

__attribute__((target("avx2"))) inline __m256i keepOf8(__m256i alpha32) {
  const __m256i keep = _mm256_sub_epi32(_mm256_set1_epi32(255), alpha32);
  return _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
}

// Callable only where hasAvx2() is true. A row of 15 goes as eight here, four in blendRowSse2 and
// three singly.
__attribute__((target("avx2"))) void blendRowAvx2(uint32_t* out, const uint32_t* in, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    const __m256i alpha = _mm256_srli_epi32(s, 24);
    if (_mm256_testz_si256(alpha, alpha)) {
      continue;
    }
    // The mask comes back as a signed int, -1 when all 32 bytes match, hence the cast before
    // comparing.
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255)))) == 0xffffffffu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), s);
      continue;
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_add_epi8(s, byteMul8(d, keepOf8(alpha))));
  }
  blendRowSse2(out + x, in + x, w - x);
}

template <bool White>
__attribute__((target("avx2"))) inline __m256i laidOf8(__m256i alpha32) {
  if constexpr (White) {
    const __m256i two = _mm256_or_si256(alpha32, _mm256_slli_epi32(alpha32, 8));
    return _mm256_or_si256(two, _mm256_slli_epi32(two, 16));
  } else {
    return _mm256_slli_epi32(alpha32, 24);
  }
}

template <bool White>
__attribute__((target("avx2"))) void alphaRowAvx2(uint32_t* out, const uchar* in, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    uint64_t eight;
    std::memcpy(&eight, in + x, 8);
    if (eight == 0) {
      continue;
    }
    // Widens each mask byte to a 32-bit lane of its own, the layout laidOf8 and keepOf8 expect.
    const __m256i alpha = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_add_epi8(laidOf8<White>(alpha), byteMul8(d, keepOf8(alpha))));
  }
  alphaRowSse2<White>(out + x, in + x, w - x);
}

__attribute__((target("avx2"))) void tintCutRowAvx2(uint32_t* row, const uint32_t* under, int covered, int w,
                                                    uint32_t colour, uint32_t keep) {
  const __m256i tint = _mm256_set1_epi32(static_cast<int>(colour));
  const __m256i kept = _mm256_set1_epi32(static_cast<int>(keep | (keep << 16)));
  int x = 0;
  // Only the covered stretch goes eight at a time. With `covered` 0 this loop is skipped and
  // `under`, which may then be null, is never read.
  for (; x + 8 <= covered; x += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i alpha = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + x)), 24);
    const __m256i tinted = _mm256_add_epi8(tint, byteMul8(d, kept));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                        byteMul8(tinted, _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16))));
  }
  // The rest (a glass picture's coverage is usually all of it) four at a time.
  tintCutRowSse2(row + x, under + x, covered - x, w - x, colour, keep);
}

// Asks the processor on the first call and keeps the answer. The AVX2 functions are compiled in by
// their target attribute whatever the build's baseline, so this test must come before any call to
// them.
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

// Leaves the pixels that fillSourceOver followed by keepCoverage would, in one walk over the
// image. `colour` must be premultiplied here too.
void tintAndKeepCoverage(QImage& image, QRgb colour, const QImage& coverage) {
  const uint32_t keep = 255 - qAlpha(colour);
#if defined(ZELK_LAYING_SIMD)
  const auto row = hasAvx2() ? tintCutRowAvx2 : tintCutRowSse2;
#endif
  eachRow(image, &coverage, [&](uint32_t* pixels, const uint32_t* under, int covered, int w) {
#if defined(ZELK_LAYING_SIMD)
    row(pixels, under, covered, w, colour, keep);
#else
    tintCutRowPlain(pixels, under, 0, covered, w, colour, keep);
#endif
  });
}

// Answers for the part of `area` inside the image only; an empty overlap, or a null image, gives
// false.
bool isOpaqueWithin(const QImage& image, const QRect& area) {
  const QRect within = area & image.rect();
  if (within.isEmpty()) {
    return false;
  }
  if (image.format() == QImage::Format_RGB32) {
    return true;
  }
  // False here means not known to be opaque: other formats are turned down without looking at
  // their pixels.
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    return false;
  }
  for (int y = within.top(); y <= within.bottom(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y)) + within.left();
    // A plain AND over the row, which the compiler widens; one test a row.
    uint32_t all = 0xffffffffu;
    for (int x = 0; x < within.width(); ++x) {
      all &= row[x];
    }
    // The top byte of the AND stays 0xff only if every alpha in the row is 0xff; a single 0xfe
    // shows. The first such row ends the search.
    if ((all >> 24) != 0xffu) {
      return false;
    }
  }
  return true;
}

// Does no clipping or format check: both rows must hold `width` premultiplied pixels.
void blendRow(uint32_t* out, const uint32_t* in, int width) {
#if defined(ZELK_LAYING_SIMD)
  (hasAvx2() ? blendRowAvx2 : blendRowSse2)(out, in, width);
#else
  for (int x = 0; x < width; ++x) {
    out[x] = over(in[x], out[x]);
  }
#endif
}

void blendSourceOver(QImage& target, const QPoint& at, const QImage& source, const QRect& area) {
  Q_ASSERT(source.isNull() || source.format() == QImage::Format_ARGB32_Premultiplied);
#if defined(ZELK_LAYING_SIMD)
  // Chosen once for the whole call, outside the row loop.
  const auto row = hasAvx2() ? blendRowAvx2 : blendRowSse2;
#endif
  eachLaidRow(target, at, source, area, [&](uint32_t* out, const uchar* bytes, int w) {
    const auto* in = reinterpret_cast<const uint32_t*>(bytes);
#if defined(ZELK_LAYING_SIMD)
    row(out, in, w);
#else
    for (int x = 0; x < w; ++x) {
      out[x] = over(in[x], out[x]);
    }
#endif
  });
}

namespace {

template <bool White>
void alphaRow(uint32_t* out, const uchar* alpha, int width) {
#if defined(ZELK_LAYING_SIMD)
  (hasAvx2() ? alphaRowAvx2<White> : alphaRowSse2<White>)(out, alpha, width);
#else
  alphaRowPlain<White>(out, alpha, width);
#endif
}

}  // namespace

void shadeRow(uint32_t* out, const uchar* alpha, int width) { alphaRow<false>(out, alpha, width); }

// Darkens the target: alpha 128 over opaque white leaves 0xff7f7f7f.
void shadeByAlpha(QImage& target, const QPoint& at, const QImage& source, const QRect& area) {
  Q_ASSERT(source.isNull() || source.format() == QImage::Format_Alpha8);
  eachLaidRow(target, at, source, area, [&](uint32_t* out, const uchar* in, int w) { alphaRow<false>(out, in, w); });
}

// Brightens the target: alpha 128 over opaque black leaves 0xff808080.
void lightenByAlpha(QImage& target, const QPoint& at, const QImage& source, const QRect& area) {
  Q_ASSERT(source.isNull() || source.format() == QImage::Format_Alpha8);
  eachLaidRow(target, at, source, area, [&](uint32_t* out, const uchar* in, int w) { alphaRow<true>(out, in, w); });
}

}  // namespace zelk::paint
