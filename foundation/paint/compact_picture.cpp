#include "foundation/paint/compact_picture.h"

#include "foundation/paint/raster/coverage_blend.h"

#include <algorithm>
#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZELK_WIDEN_AVX2 1
#endif

namespace zelk::paint {
namespace {

enum class Kind { kAsIs, kGrey, kWhiteAlpha };

Kind kindOf(const QImage& image) {
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) {
    return Kind::kAsIs;
  }
  const bool opaque = image.format() == QImage::Format_RGB32;
  bool grey = true;
  bool white = !opaque;
  for (int y = 0; y < image.height() && (grey || white); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const bool colourless = qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
      grey = grey && colourless && (opaque || qAlpha(p) == 255);
      // Premultiplied white: every channel equals the alpha.
      white = white && colourless && qBlue(p) == qAlpha(p);
      if (!grey && !white) {
        break;
      }
    }
  }
  // An opaque white picture is both; grey draws it without blending.
  return grey ? Kind::kGrey : white ? Kind::kWhiteAlpha : Kind::kAsIs;
}

#if defined(ZELK_WIDEN_AVX2)
// The low eight bytes of `bytes` as eight pixels.
__attribute__((target("avx2"))) inline __m256i widenEight(__m128i bytes, __m256i spread, __m256i opaque) {
  return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_cvtepu8_epi32(bytes), spread), opaque);
}

// Thirty-two pixels at a time: each byte spread over a pixel's lanes by a shuffle, twice as fast
// as the compiler's SSE2 loop over a window-sized write.
template <bool Streamed>
__attribute__((target("avx2"))) inline void put(__m256i* to, __m256i pixels) {
  if constexpr (Streamed) {
    _mm256_stream_si256(to, pixels);
  } else {
    _mm256_storeu_si256(to, pixels);
  }
}

// Thirty-two greys at a time. Streamed, a grey row is written past the caches: a window-sized
// write outgrows them, and each line a plain store misses is first read from memory only to be
// overwritten whole; then `out` must be on a 32-byte boundary. Returns how many pixels it wrote.
template <bool Streamed>
__attribute__((target("avx2"))) int widenRowsOfAvx2(const uchar* in, QRgb* out, int width, bool white) {
  const __m256i spread = white ? _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4,
                                                  4, 4, 8, 8, 8, 8, 12, 12, 12, 12)
                               : _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4,
                                                  4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
  const __m256i opaque = white ? _mm256_setzero_si256() : _mm256_set1_epi32(static_cast<int>(0xff000000u));

  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 16));
    auto* to = reinterpret_cast<__m256i*>(out + x);
    put<Streamed>(to, widenEight(lo, spread, opaque));
    put<Streamed>(to + 1, widenEight(_mm_srli_si128(lo, 8), spread, opaque));
    put<Streamed>(to + 2, widenEight(hi, spread, opaque));
    put<Streamed>(to + 3, widenEight(_mm_srli_si128(hi, 8), spread, opaque));
  }
  return x;
}

__attribute__((target("avx2"))) int widenRowAvx2(const uchar* in, QRgb* out, int width, bool white) {
  return widenRowsOfAvx2<false>(in, out, width, white);
}

// widenRowAvx2() of a grey row, streamed, from the first 32-byte boundary of `out` on.
__attribute__((target("avx2"))) int widenRowStreamingAvx2(const uchar* in, QRgb* out, int width) {
  return widenRowsOfAvx2<true>(in, out, width, false);
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One row of a channel widened, as one straight loop per kind that the compiler vectorises:
// this runs over the whole window on every frame the background moves.
void widenRow(const uchar* __restrict in, QRgb* __restrict out, int width, bool white) {
#if defined(ZELK_WIDEN_AVX2)
  if (hasAvx2()) {
    const int done = widenRowAvx2(in, out, width, white);
    in += done;
    out += done;
    width -= done;
  }
#endif
  if (white) {
    for (int x = 0; x < width; ++x) {
      out[x] = uint32_t{in[x]} * 0x01010101u;
    }
  } else {
    for (int x = 0; x < width; ++x) {
      out[x] = 0xFF000000u | (uint32_t{in[x]} * 0x010101u);
    }
  }
}

// widenRow() of a grey row for a write too large for the caches: streamed from the first aligned
// pixel on where the processor can. Callers end the write with finishStreaming().
void widenRowStreaming(const uchar* __restrict in, QRgb* __restrict out, int width) {
#if defined(ZELK_WIDEN_AVX2)
  if (hasAvx2()) {
    int head = 0;
    while (head < width && (reinterpret_cast<std::uintptr_t>(out + head) & 31u) != 0) {
      ++head;
    }
    widenRow(in, out, head, false);
    const int done = head + widenRowStreamingAvx2(in + head, out + head, width - head);
    widenRow(in + done, out + done, width - done, false);
    return;
  }
#endif
  widenRow(in, out, width, false);
}

// Streamed stores are ordered only by a fence: the pixels must all be in memory before the
// window's owner (another process) is told to read them.
void finishStreaming() {
#if defined(ZELK_WIDEN_AVX2)
  _mm_sfence();
#endif
}

#if defined(ZELK_WIDEN_AVX2)
// widenShadedRow() sixteen pixels at a time: the product and its rounding fit 16-bit lanes, so
// each grey is shaded once rather than once per channel of the widened pixel, as the compiler's
// SSE2 loop does. Returns how many pixels it wrote.
__attribute__((target("avx2"))) int widenShadedRowAvx2(const uchar* in, const uchar* alpha, QRgb* out, int width) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4, 4,
                                          -1, 8, 8, 8, -1, 12, 12, 12, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i half = _mm256_set1_epi16(0x80);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i grey = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
    const __m256i keep =
        _mm256_sub_epi16(full, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x))));
    const __m256i t = _mm256_mullo_epi16(grey, keep);
    const __m256i kept = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), half), 8);
    auto* to = reinterpret_cast<__m256i*>(out + x);
    _mm256_storeu_si256(
        to, _mm256_or_si256(_mm256_shuffle_epi8(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(kept)), spread), opaque));
    _mm256_storeu_si256(
        to + 1,
        _mm256_or_si256(_mm256_shuffle_epi8(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(kept, 1)), spread), opaque));
  }
  return x;
}
#endif

// A grey row widened with a black shade over it: each grey kept by 255 minus the shade's alpha,
// rounded as Qt's byte multiplication rounds it (as shadeByAlpha() over the widened row).
void widenShadedRow(const uchar* __restrict in, const uchar* __restrict alpha, QRgb* __restrict out, int width) {
#if defined(ZELK_WIDEN_AVX2)
  if (hasAvx2()) {
    const int done = widenShadedRowAvx2(in, alpha, out, width);
    in += done;
    alpha += done;
    out += done;
    width -= done;
  }
#endif
  for (int x = 0; x < width; ++x) {
    const uint32_t t = uint32_t{in[x]} * (255u - alpha[x]);
    out[x] = 0xFF000000u | (((t + (t >> 8) + 0x80u) >> 8) * 0x010101u);
  }
}

void widen(const QImage& narrow, const QRect& source, int firstRow, int rows, QImage& out) {
  const bool white = narrow.format() == QImage::Format_Alpha8;
  for (int r = 0; r < rows; ++r) {
    widenRow(narrow.constScanLine(source.top() + firstRow + r) + source.left(),
             reinterpret_cast<QRgb*>(out.scanLine(r)), source.width(), white);
  }
}

// Draws `area` of a one-channel image widened strip by strip into a buffer kept per thread
// and per format, reused by every such picture drawn there.
void drawNarrow(QPainter& painter, const QPointF& at, const QImage& narrow, const QRect& area) {
  const bool white = narrow.format() == QImage::Format_Alpha8;
  thread_local QImage greyStrip;
  thread_local QImage whiteStrip;
  QImage& strip = white ? whiteStrip : greyStrip;
  constexpr int kRows = CompactPicture::kStripRows;
  if (strip.width() < area.width() || strip.height() < kRows) {
    strip = QImage(std::max(area.width(), strip.width()), kRows,
                   white ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  }
  const qreal dpr = narrow.devicePixelRatio();
  strip.setDevicePixelRatio(dpr);
  for (int y = 0; y < area.height(); y += kRows) {
    const int rows = std::min(kRows, area.height() - y);
    widen(narrow, area, y, rows, strip);
    painter.drawImage(QPointF(at.x(), at.y() + y / dpr), strip, QRectF(0, 0, area.width(), rows));
  }
}

}  // namespace

CompactPicture::CompactPicture(const QImage& image) {
  const Kind kind = image.isNull() ? Kind::kAsIs : kindOf(image);
  if (kind == Kind::kAsIs) {
    _image = image;
    return;
  }
  _image = QImage(image.size(), kind == Kind::kGrey ? QImage::Format_Grayscale8 : QImage::Format_Alpha8);
  _image.setDevicePixelRatio(image.devicePixelRatio());
  for (int y = 0; y < image.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uchar* out = _image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      out[x] = static_cast<uchar>(qBlue(in[x]));
    }
  }
}

CompactPicture CompactPicture::fromWhiteAlpha(QImage alpha) {
  CompactPicture out;
  out._image =
      alpha.format() == QImage::Format_Alpha8 ? std::move(alpha) : alpha.convertToFormat(QImage::Format_Alpha8);
  return out;
}

void CompactPicture::draw(QPainter& painter, const QPointF& target, const QRect& source) const {
  const QRect area = source & _image.rect();
  if (area.isEmpty()) {
    return;
  }
  const QPointF at = target + QPointF(area.topLeft() - source.topLeft()) / _image.devicePixelRatio();
  if (!isGrey() && !isWhiteAlpha()) {
    painter.drawImage(at, _image, QRectF(area));
    return;
  }
  drawNarrow(painter, at, _image, area);
}

void CompactPicture::drawWhiteAlpha(QPainter& painter, const QPointF& target, const QImage& alpha,
                                    const QRect& source) {
  Q_ASSERT(alpha.format() == QImage::Format_Alpha8);
  const QRect area = source & alpha.rect();
  if (!area.isEmpty()) {
    drawNarrow(painter, target + QPointF(area.topLeft() - source.topLeft()) / alpha.devicePixelRatio(), alpha, area);
  }
}

QImage CompactPicture::copy(const QRect& source) const {
  if (!isGrey() && !isWhiteAlpha()) {
    return _image.copy(source);
  }
  QImage out;
  copyInto(out, source, _image.devicePixelRatio());
  return out;
}

void CompactPicture::copyInto(QImage& into, const QRect& source, qreal ratio) const {
  const bool reusable =
      into.size() == source.size() && into.format() == QImage::Format_ARGB32_Premultiplied && into.isDetached();
  if (!isGrey() && !isWhiteAlpha()) {
    if (!reusable || _image.format() != QImage::Format_ARGB32_Premultiplied) {
      into = _image.copy(source);
      into.setDevicePixelRatio(ratio);
      return;
    }
  } else if (!reusable) {
    into = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
  }
  into.setDevicePixelRatio(ratio);
  const QRect area = source & _image.rect();
  if (area != source) {
    // Outside the picture reads as transparent black, as QImage::copy gives.
    into.fill(Qt::transparent);
  }
  const int dx = area.left() - source.left();
  const int dy = area.top() - source.top();
  if (!isGrey() && !isWhiteAlpha()) {
    for (int r = 0; r < area.height(); ++r) {
      const auto* in = reinterpret_cast<const QRgb*>(_image.constScanLine(area.top() + r)) + area.left();
      std::copy(in, in + area.width(), reinterpret_cast<QRgb*>(into.scanLine(dy + r)) + dx);
    }
    return;
  }
  const bool white = isWhiteAlpha();
  for (int r = 0; r < area.height(); ++r) {
    widenRow(_image.constScanLine(area.top() + r) + area.left(), reinterpret_cast<QRgb*>(into.scanLine(dy + r)) + dx,
             area.width(), white);
  }
}

bool CompactPicture::writesOpaqueInto(const QImage& target) const {
  return (isGrey() || _image.format() == QImage::Format_RGB32) &&
         (target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32 ||
          target.format() == QImage::Format_ARGB32_Premultiplied);
}

void CompactPicture::writeOpaqueInto(QImage& target, const QPoint& at, const QRect& source) const {
  Q_ASSERT(writesOpaqueInto(target));
  const bool rgb = _image.format() == QImage::Format_RGB32;
  // The part of `source` within the picture, and its place in `target`, clipped to both.
  QRect area = source & _image.rect();
  QRect place = area.translated(at - source.topLeft()) & target.rect();
  area = place.translated(source.topLeft() - at);
  // Past the caches only when the write would not fit in them anyway.
  const bool streaming =
      !rgb && static_cast<qint64>(place.width()) * place.height() * 4 >= CompactPicture::kStreamingBytes;
  for (int r = 0; r < place.height(); ++r) {
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(place.top() + r)) + place.left();
    if (rgb) {
      const auto* in = reinterpret_cast<const QRgb*>(_image.constScanLine(area.top() + r)) + area.left();
      std::copy(in, in + area.width(), out);
    } else if (streaming) {
      widenRowStreaming(_image.constScanLine(area.top() + r) + area.left(), out, area.width());
    } else {
      widenRow(_image.constScanLine(area.top() + r) + area.left(), out, area.width(), false);
    }
  }
  if (streaming) {
    finishStreaming();
  }
}

void CompactPicture::writeOpaqueInto(QImage& target, const QPoint& at, const QRect& source, const Shade& shade) const {
  writeOpaqueInto(target, at, source, &shade, Over{});
}

void CompactPicture::writeOpaqueInto(QImage& target, const QPoint& at, const QRect& source, const Shade* given,
                                     const Over& over) const {
  Q_ASSERT(writesOpaqueInto(target));
  static const QImage kNoShade;
  const Shade none{&kNoShade, {}, {}};
  const Shade& shade = given ? *given : none;
  Q_ASSERT(!given || (shade.alpha && shade.alpha->format() == QImage::Format_Alpha8));
  Q_ASSERT(!over.picture || over.picture->format() == QImage::Format_ARGB32_Premultiplied);
  const bool rgb = _image.format() == QImage::Format_RGB32;
  QRect area = source & _image.rect();
  const QRect place = area.translated(at - source.topLeft()) & target.rect();
  area = place.translated(source.topLeft() - at);
  // The columns and rows of the place that the shade covers, and that the picture over it does.
  const QRect shaded = place & shade.clip & QRect(shade.at, shade.alpha->size());
  const QRect laid = over.picture ? place & over.clip & QRect(over.at, over.picture->size()) : QRect();
  const auto layOver = [&](int y, QRgb* row) {
    if (!laid.isEmpty() && y >= laid.top() && y <= laid.bottom()) {
      const auto* in =
          reinterpret_cast<const QRgb*>(over.picture->constScanLine(y - over.at.y())) + (laid.left() - over.at.x());
      blendRow(row + (laid.left() - place.left()), in, laid.width());
    }
  };
  for (int r = 0; r < place.height(); ++r) {
    const int y = place.top() + r;
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(y)) + place.left();
    const uchar* line = _image.constScanLine(area.top() + r);
    const uchar* grey = rgb ? nullptr : line + area.left();
    const QRgb* colour = rgb ? reinterpret_cast<const QRgb*>(line) + area.left() : nullptr;
    const auto plain = [&](int from, int to) {
      if (rgb) {
        std::copy(colour + from, colour + to, out + from);
      } else {
        widenRow(grey + from, out + from, to - from, false);
      }
    };
    if (shaded.isEmpty() || y < shaded.top() || y > shaded.bottom()) {
      plain(0, place.width());
      layOver(y, out);
      continue;
    }
    const int from = shaded.left() - place.left();
    const int to = shaded.right() + 1 - place.left();
    const uchar* alpha = shade.alpha->constScanLine(y - shade.at.y()) + (shaded.left() - shade.at.x());
    plain(0, from);
    if (rgb) {
      std::copy(colour + from, colour + to, out + from);
      shadeRow(out + from, alpha, to - from);
    } else {
      widenShadedRow(grey + from, alpha, out + from, to - from);
    }
    plain(to, place.width());
    layOver(y, out);
  }
}

void CompactPicture::writeGreyRow(const uchar* grey, QRgb* out, int width) { widenRow(grey, out, width, false); }

CompactPicture CompactPicture::blurred(double sigma, BlurEdge edge) const {
  CompactPicture out;
  out._image = gaussianBlur(_image, sigma, edge);
  return out;
}

}  // namespace zelk::paint
