#include "foundation/paint/raster/alpha_turn.h"

#include "foundation/paint/raster/pixel_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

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

// Eight samples at a time by a gather, along a row of the turn by the same fixed-point steps as
// the plain loop. A gather reads four bytes from each sample, so the last three bytes of the source
// are left to the plain loop.
class TurnSamples {
 public:
  __attribute__((target("avx2")))
  TurnSamples(const uchar* bits, qsizetype stride, qsizetype size, int w, int h, std::int32_t sx, std::int32_t sy,
              std::int32_t dx, std::int32_t dy, int fade)
      : _bits(reinterpret_cast<const int*>(bits)),
        _vx(_mm256_add_epi32(_mm256_set1_epi32(sx), _mm256_mullo_epi32(lanes(), _mm256_set1_epi32(dx)))),
        _vy(_mm256_add_epi32(_mm256_set1_epi32(sy), _mm256_mullo_epi32(lanes(), _mm256_set1_epi32(dy)))),
        _stepX(_mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(dx) * 8u))),
        _stepY(_mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(dy) * 8u))),
        _width(_mm256_set1_epi32(w)),
        _height(_mm256_set1_epi32(h)),
        _rowBytes(_mm256_set1_epi32(static_cast<int>(stride))),
        _lastWhole(_mm256_set1_epi32(static_cast<int>(size - 4))),
        _weight(_mm256_set1_epi32(fade)) {}

  [[nodiscard]] __attribute__((target("avx2"))) static __m256i lanes() {
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  }
  [[nodiscard]] __attribute__((target("avx2"))) static __m256i every() { return _mm256_set1_epi32(-1); }

  // The next eight samples' alphas, faded, one in each 32-bit lane (clear in the lanes not
  // `wanted` and outside the source), and a step on; false, with no step, where a sample lies
  // in the source's last three bytes.
  [[nodiscard]] __attribute__((target("avx2"))) bool next(__m256i wanted, __m256i& alpha) {
    const __m256i none = every();
    const __m256i ix = _mm256_srai_epi32(_vx, 16);
    const __m256i iy = _mm256_srai_epi32(_vy, 16);
    const __m256i inside = _mm256_and_si256(
        wanted, _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(ix, none), _mm256_cmpgt_epi32(_width, ix)),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(iy, none), _mm256_cmpgt_epi32(_height, iy))));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, _rowBytes), ix);
    if (!_mm256_testz_si256(inside, _mm256_cmpgt_epi32(at, _lastWhole))) {
      return false;
    }
    const __m256i got = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), _bits, at, inside, 1);
    alpha =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(got, _mm256_set1_epi32(0xff)), _weight),
                                           _mm256_set1_epi32(128)),
                          8);
    _vx = _mm256_add_epi32(_vx, _stepX);
    _vy = _mm256_add_epi32(_vy, _stepY);
    return true;
  }

 private:
  const int* _bits;
  __m256i _vx, _vy;
  __m256i _stepX, _stepY;
  __m256i _width, _height;
  __m256i _rowBytes, _lastWhole;
  __m256i _weight;
};

// The samples' alphas written as bytes: returns how many pixels of `n` it wrote.
__attribute__((target("avx2"))) int turnRowAvx2(const uchar* bits, qsizetype stride, qsizetype size, int w, int h,
                                                std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy,
                                                int fade, uchar* out, int n) {
  TurnSamples samples(bits, stride, size, w, h, sx, sy, dx, dy, fade);
  // Byte 0 of each 32-bit lane, packed into the low four bytes of each half.
  const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i a;
    if (!samples.next(TurnSamples::every(), a)) {
      break;
    }
    const __m256i bytes = _mm256_shuffle_epi8(a, pack);
    const __m128i eight = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), eight);
  }
  return x;
}

using pixels::byteMul8;

// Each group of eight samples laid at once as white with its alpha over `out` (as
// lightenByAlpha lays them), the row's last group through lane masks: a group of clear samples
// leaves its pixels untouched. Returns how many pixels of `n` it laid.
__attribute__((target("avx2"))) int turnLightenRowAvx2(const uchar* bits, qsizetype stride, qsizetype size, int w,
                                                       int h, std::int32_t sx, std::int32_t sy, std::int32_t dx,
                                                       std::int32_t dy, int fade, std::uint32_t* out, int n) {
  TurnSamples samples(bits, stride, size, w, h, sx, sy, dx, dy, fade);
  const __m256i full = _mm256_set1_epi32(255);
  int x = 0;
  for (; x < n; x += 8) {
    const bool whole = x + 8 <= n;
    const __m256i wanted =
        whole ? TurnSamples::every() : _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), TurnSamples::lanes());
    __m256i a;
    if (!samples.next(wanted, a)) {
      break;
    }
    if (_mm256_testz_si256(a, a)) {
      continue;
    }
    const __m256i two = _mm256_or_si256(a, _mm256_slli_epi32(a, 8));
    const __m256i laid = _mm256_or_si256(two, _mm256_slli_epi32(two, 16));
    const __m256i keep = _mm256_sub_epi32(full, a);
    auto* to = reinterpret_cast<int*>(out + x);
    const __m256i d =
        whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to)) : _mm256_maskload_epi32(to, wanted);
    const __m256i lit = _mm256_add_epi8(laid, byteMul8(d, _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16))));
    if (whole) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), lit);
    } else {
      _mm256_maskstore_epi32(to, wanted, lit);
    }
  }
  return std::min(x, n);
}
#endif

using pixels::byteMul;

// The inverse turn of a square's device pixels: where along each row its samples fall.
class Turn {
 public:
  Turn(const QImage& source, double side, double ratio, double turns, double opacity)
      : _ratio(ratio),
        _centre(side / 2),
        _k(source.width() / side),
        _fade(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256))),
        _w(source.width()),
        _h(source.height()),
        _bits(source.constBits()),
        _stride(source.bytesPerLine()),
        _size(source.sizeInBytes()) {
    const double angle = 2 * std::numbers::pi * turns;
    _cos = std::cos(angle);
    _sin = std::sin(angle);
    _dx = fixed(_cos * _k / ratio);
    _dy = fixed(-_sin * _k / ratio);
#if defined(ZELK_TURN_SIMD)
    _avx2 = hasAvx2();
#endif
  }

  // Writes the `n` samples of row `y` from column `left` on: alpha alone, or white with that alpha.
  template <typename Pixel>
  void write(int y, int left, int n, Pixel* out) const {
    auto [sx, sy] = start(y, left);
    int x = 0;
#if defined(ZELK_TURN_SIMD)
    if constexpr (sizeof(Pixel) == 1) {
      if (_avx2) {
        x = turnRowAvx2(_bits, _stride, _size, _w, _h, sx, sy, _dx, _dy, _fade, out, n);
        advance(sx, sy, x);
      }
    }
#endif
    for (; x < n; ++x, sx += _dx, sy += _dy) {
      const auto alpha = sample(sx, sy);
      if constexpr (sizeof(Pixel) == 1) {
        out[x] = static_cast<Pixel>(alpha);
      } else {
        out[x] = alpha * 0x01010101u;
      }
    }
  }

  // The samples' place at the start of row `y` (its column 0), in 16.16 fixed point.
  [[nodiscard]] std::pair<std::int32_t, std::int32_t> rowStart(int y) const { return start(y, 0); }

  // Lays the `n` samples of a row from column `left` on as white with their alpha over `out`, the
  // row starting at `row` (its rowStart).
  void lighten(std::pair<std::int32_t, std::int32_t> row, int left, int n, std::uint32_t* out) const {
    auto [sx, sy] = row;
    advance(sx, sy, left);
    int x = 0;
#if defined(ZELK_TURN_SIMD)
    if (_avx2) {
      x = turnLightenRowAvx2(_bits, _stride, _size, _w, _h, sx, sy, _dx, _dy, _fade, out, n);
      advance(sx, sy, x);
    }
#endif
    for (; x < n; ++x, sx += _dx, sy += _dy) {
      const std::uint32_t alpha = sample(sx, sy);
      out[x] = alpha * 0x01010101u + byteMul(out[x], 255 - alpha);
    }
  }

 private:
  // Source coordinates in 16.16 fixed point along each row: a float floor per pixel costs
  // more than the sampling itself.
  static std::int32_t fixed(double v) { return static_cast<std::int32_t>(std::lround(v * 65536.0)); }

  // The inverse turn of the row's first pixel centre, in source pixels, stepped on to `left`: a
  // pixel samples the same wherever the region's rectangles begin.
  [[nodiscard]] std::pair<std::int32_t, std::int32_t> start(int y, int left) const {
    const double ly = (y + 0.5) / _ratio - _centre;
    const double lx0 = 0.5 / _ratio - _centre;
    const auto from = static_cast<std::uint32_t>(left);
    const auto sx =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(fixed((_cos * lx0 + _sin * ly + _centre) * _k)) +
                                  static_cast<std::uint32_t>(_dx) * from);
    const auto sy =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(fixed((-_sin * lx0 + _cos * ly + _centre) * _k)) +
                                  static_cast<std::uint32_t>(_dy) * from);
    return {sx, sy};
  }

  void advance(std::int32_t& sx, std::int32_t& sy, int by) const {
    sx = static_cast<std::int32_t>(static_cast<std::uint32_t>(sx) + static_cast<std::uint32_t>(_dx) * by);
    sy = static_cast<std::int32_t>(static_cast<std::uint32_t>(sy) + static_cast<std::uint32_t>(_dy) * by);
  }

  [[nodiscard]] std::uint32_t sample(std::int32_t sx, std::int32_t sy) const {
    // An arithmetic shift floors negative coordinates too.
    const int ix = sx >> 16;
    const int iy = sy >> 16;
    const int a =
        (static_cast<unsigned>(ix) < static_cast<unsigned>(_w) && static_cast<unsigned>(iy) < static_cast<unsigned>(_h))
            ? _bits[iy * _stride + ix]
            : 0;
    return static_cast<std::uint32_t>((a * _fade + 128) >> 8);
  }

  double _ratio;
  double _centre;
  // Source pixels per logical pixel of the square.
  double _k;
  int _fade;
  int _w;
  int _h;
  const uchar* _bits;
  qsizetype _stride;
  qsizetype _size;
  double _cos = 1;
  double _sin = 0;
  std::int32_t _dx = 0;
  std::int32_t _dy = 0;
#if defined(ZELK_TURN_SIMD)
  bool _avx2 = false;
#endif
};

// The turn written as alpha alone, or as white with that alpha (premultiplied ARGB32).
template <typename Pixel>
void turnInto(const QImage& source, QImage& target, const QRegion& region, double side, double ratio, double turns,
              double opacity) {
  const Turn turn(source, side, ratio, turns, opacity);
  for (const QRect& logical : region) {
    const QRect area =
        QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect() & target.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      turn.write(y, area.left(), area.width(), reinterpret_cast<Pixel*>(target.scanLine(y)) + area.left());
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

void turnAlphaLightening(const QImage& source, QImage& target, const QPoint& at, const QRegion& area, double side,
                         double ratio, double turns, double opacity) {
  Q_ASSERT(source.format() == QImage::Format_Alpha8);
  Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied || target.format() == QImage::Format_RGB32);
  if (source.isNull() || target.isNull()) {
    return;
  }
  const Turn turn(source, side, ratio, turns, opacity);
  const int px = static_cast<int>(std::ceil(side * ratio));
  // The square's pixels that land on the target.
  const QRect square = QRect(0, 0, px, px) & target.rect().translated(-at);
  auto* bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  // Each row's start turned once: a band's row is split in two around its hole.
  std::vector<std::pair<std::int32_t, std::int32_t>> starts(static_cast<std::size_t>(std::max(0, square.bottom() + 1)));
  std::vector<bool> started(starts.size(), false);
  for (const QRect& r : area) {
    const QRect from = r & square;
    for (int y = from.top(); y <= from.bottom(); ++y) {
      const auto i = static_cast<std::size_t>(y);
      if (!started[i]) {
        starts[i] = turn.rowStart(y);
        started[i] = true;
      }
      auto* out = reinterpret_cast<std::uint32_t*>(bits + (y + at.y()) * stride) + from.left() + at.x();
      turn.lighten(starts[i], from.left(), from.width(), out);
    }
  }
}

}  // namespace zelk::paint
