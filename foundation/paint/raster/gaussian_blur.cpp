#include "foundation/paint/raster/gaussian_blur.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zelk::paint {
namespace {

// Above this many device pixels the blur runs on a copy scaled down so that the
// remaining sigma is about this size; the result is smooth enough to upscale.
constexpr double kMaxDirectSigma = 2.5;

// Three box passes whose variances add up closest to sigma squared. A box of odd width w is
// 2r + 1 taps of one weight; one of even width w = 2r reaches r to either side with half weights
// at its two ends, so that it stays centred: a plain even box is off-centre by half a pixel, which
// three passes do not cancel (and on a downsampled copy that half pixel is several).
struct Box {
  int radius;
  bool halfEnds;
};

// The variance of a box of width w, as above.
double boxVariance(int w) {
  return w % 2 == 1 ? (static_cast<double>(w) * w - 1.0) / 12.0 : (static_cast<double>(w) * w + 2.0) / 12.0;
}

std::array<Box, 3> boxesFor(double sigma) {
  const double target = sigma * sigma;
  // Widths of w and w + 1, the w near the one whose three passes give the variance.
  const int guess = std::max(1, static_cast<int>(std::floor(std::sqrt(4.0 * target + 1.0))));
  int base = guess;
  int bestWide = 0;
  double bestError = 1e300;
  for (int w = std::max(1, guess - 1); w <= guess + 1; ++w) {
    for (int wide = 0; wide <= 3; ++wide) {
      const double error = std::abs((3 - wide) * boxVariance(w) + wide * boxVariance(w + 1) - target);
      if (error < bestError) {
        bestError = error;
        base = w;
        bestWide = wide;
      }
    }
  }
  std::array<Box, 3> boxes{};
  for (int i = 0; i < 3; ++i) {
    const int w = i < bestWide ? base + 1 : base;
    boxes[i] = {w / 2, w % 2 == 0};
  }
  return boxes;
}

// Pixels are processed as 16-bit channels with 8 fractional bits, so six passes
// do not lose the faint tails of a wide blur to rounding.
using Channel = uint16_t;

// A buffer without the zero fill a vector writes: every element is written before it is read,
// and the fill of megabytes costs as much as a pass.
template <typename T>
std::unique_ptr<T[]> scratch(std::size_t n) {
  return std::make_unique_for_overwrite<T[]>(n);
}

// sum / divisor, rounded. The sums stay below 2^16 * divisor (a divisor under 2^8), which a float
// holds exactly, so its product errs by under 2^-5: at most one 256th of a level on a tie.
// Kept in float so that whole rows of it vectorise.
struct Divider {
  explicit Divider(int divisor) : reciprocal(1.0f / static_cast<float>(divisor)) {}
  [[nodiscard]] Channel operator()(int32_t sum) const {
    return static_cast<Channel>(static_cast<int32_t>(static_cast<float>(sum) * reciprocal + 0.5f));
  }
  float reciprocal;
};

// `src` (w x h pixels of `Ch` channels) transposed into `dst` (h x w), in tiles that stay in
// the cache: a pass along rows is then a pass down columns, which runs over whole rows at once.
template <int Ch>
void transpose(const Channel* src, Channel* dst, int w, int h) {
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < h; y0 += kTile) {
    const int y1 = std::min(h, y0 + kTile);
    for (int x0 = 0; x0 < w; x0 += kTile) {
      const int x1 = std::min(w, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        const Channel* in = src + (static_cast<size_t>(y) * w) * Ch;
        for (int x = x0; x < x1; ++x) {
          Channel* out = dst + (static_cast<size_t>(x) * h + y) * Ch;
          for (int c = 0; c < Ch; ++c) {
            out[c] = in[x * Ch + c];
          }
        }
      }
    }
  }
}

// One box pass down all columns at once, reading memory row by row. The running sum covers the
// 2r + 1 rows the box reaches; a box with half ends takes its two end rows off once more.
template <int Ch>
void boxColumns(const Channel* src, Channel* dst, int columns, int length, Box box, BlurEdge edge, int32_t* sum) {
  const int r = box.radius;
  const Divider divide(box.halfEnds ? 4 * r : 2 * r + 1);
  const qsizetype channels = static_cast<qsizetype>(columns) * Ch;
  std::fill(sum, sum + channels, 0);
  auto row = [&](int y) -> const Channel* {
    if (y < 0) {
      return edge == BlurEdge::Clamp ? src : nullptr;
    }
    if (y >= length) {
      return edge == BlurEdge::Clamp ? src + (length - 1) * channels : nullptr;
    }
    return src + y * channels;
  };
  for (int k = -r; k <= r; ++k) {
    if (const Channel* line = row(k)) {
      for (qsizetype i = 0; i < channels; ++i) {
        sum[i] += line[i];
      }
    }
  }
  for (int y = 0; y < length; ++y) {
    Channel* out = dst + y * channels;
    const Channel* added = row(y + r + 1);
    const Channel* removed = row(y - r);
    if (box.halfEnds) {
      // Twice the sum less both ends, over twice the width.
      const Channel* last = row(y + r);
      if (added && removed && last) {
        for (qsizetype i = 0; i < channels; ++i) {
          out[i] = divide(2 * sum[i] - removed[i] - last[i]);
          sum[i] += static_cast<int32_t>(added[i]) - static_cast<int32_t>(removed[i]);
        }
        continue;
      }
      for (qsizetype i = 0; i < channels; ++i) {
        out[i] = divide(2 * sum[i] - (removed ? removed[i] : 0) - (last ? last[i] : 0));
      }
    } else {
      if (added && removed) {
        // The common case as one straight loop.
        for (qsizetype i = 0; i < channels; ++i) {
          out[i] = divide(sum[i]);
          sum[i] += static_cast<int32_t>(added[i]) - static_cast<int32_t>(removed[i]);
        }
        continue;
      }
      for (qsizetype i = 0; i < channels; ++i) {
        out[i] = divide(sum[i]);
      }
    }
    if (added) {
      for (qsizetype i = 0; i < channels; ++i) {
        sum[i] += added[i];
      }
    }
    if (removed) {
      for (qsizetype i = 0; i < channels; ++i) {
        sum[i] -= removed[i];
      }
    }
  }
}

// The image as 16-bit channels (8 fractional bits), averaged down by `factor`.
template <int Ch>
void downsample(const QImage& image, int factor, int sw, int sh, Channel* out) {
  const int w = image.width();
  const int h = image.height();
  const int n = w * Ch;
  auto columns = scratch<uint32_t>(static_cast<size_t>(n));
  auto cellSums = scratch<uint32_t>(static_cast<size_t>(sw) * Ch);
  for (int sy = 0; sy < sh; ++sy) {
    const int y0 = sy * factor;
    const int y1 = std::min(h, y0 + factor);
    // Rows first, as straight loops the compiler vectorises.
    {
      const uint8_t* line = image.constScanLine(y0);
      for (int i = 0; i < n; ++i) {
        columns[i] = line[i];
      }
    }
    for (int y = y0 + 1; y < y1; ++y) {
      const uint8_t* line = image.constScanLine(y);
      for (int i = 0; i < n; ++i) {
        columns[i] += line[i];
      }
    }
    // Each cell's sum, then (sum * 256 + cells / 2) / cells floored, by a multiplication that is
    // exact for these sums: a quotient below 2^16 and a divisor below 2^14.
    for (int sx = 0; sx < sw; ++sx) {
      const int x0 = sx * factor;
      const int x1 = std::min(w, x0 + factor);
      uint32_t sum[Ch];
      for (int c = 0; c < Ch; ++c) {
        sum[c] = columns[static_cast<size_t>(x0) * Ch + c];
      }
      for (int x = x0 + 1; x < x1; ++x) {
        for (int c = 0; c < Ch; ++c) {
          sum[c] += columns[static_cast<size_t>(x) * Ch + c];
        }
      }
      for (int c = 0; c < Ch; ++c) {
        cellSums[static_cast<size_t>(sx) * Ch + c] = sum[c];
      }
    }
    Channel* row = out + static_cast<size_t>(sy) * sw * Ch;
    auto divide = [&](int from, int to, uint32_t cells) {
      if (cells >= (1u << 14)) {
        for (int i = from; i < to; ++i) {
          row[i] = static_cast<Channel>(((uint64_t{cellSums[i]} << 8) + cells / 2) / cells);
        }
        return;
      }
      constexpr int kShift = 44;
      const uint64_t m = ((uint64_t{1} << kShift) + cells - 1) / cells;
      for (int i = from; i < to; ++i) {
        row[i] = static_cast<Channel>((((uint64_t{cellSums[i]} << 8) + cells / 2) * m) >> kShift);
      }
    };
    // Whole cells share one size; a last, narrower column of cells has its own.
    const int whole = w / factor;
    const uint32_t rows = static_cast<uint32_t>(y1 - y0);
    divide(0, whole * Ch, rows * factor);
    if (whole < sw) {
      divide(whole * Ch, sw * Ch, rows * static_cast<uint32_t>(w - whole * factor));
    }
  }
}

// Bilinear upsampling of the small buffer back into the image, pixel centres aligned.
template <int Ch>
void upsample(const Channel* small, int sw, int sh, int factor, QImage& image) {
  const int w = image.width();
  const int h = image.height();
  struct Tap {
    int i0, i1;
    uint32_t f;  // weight of i1, 0..256
  };
  auto taps = [factor](int n, int size) {
    std::vector<Tap> t(n);
    for (int x = 0; x < n; ++x) {
      const double u = (x + 0.5) / factor - 0.5;
      const int i0 = static_cast<int>(std::floor(u));
      const uint32_t f = static_cast<uint32_t>(std::lround((u - i0) * 256.0));
      t[x] = {std::clamp(i0, 0, size - 1), std::clamp(i0 + 1, 0, size - 1), f};
    }
    return t;
  };
  const auto xs = taps(w, sw);
  const auto ys = taps(h, sh);
  // Each small row is widened once, into one of two rows: an output row blends two
  // neighbouring ones, which differ in parity.
  const size_t rowLength = static_cast<size_t>(w) * Ch;
  auto wide = scratch<Channel>(2 * rowLength);
  int held[2] = {-1, -1};
  auto widened = [&](int sy) -> const Channel* {
    Channel* out = wide.get() + (sy & 1) * rowLength;
    if (held[sy & 1] == sy) {
      return out;
    }
    held[sy & 1] = sy;
    const Channel* in = small + static_cast<size_t>(sy) * sw * Ch;
    // Runs of output pixels between the same two small ones, each pixel with its own weight.
    for (int x = 0; x < w;) {
      const int i0 = xs[x].i0;
      const int i1 = xs[x].i1;
      uint32_t a[Ch], b[Ch];
      for (int c = 0; c < Ch; ++c) {
        a[c] = in[i0 * Ch + c];
        b[c] = in[i1 * Ch + c];
      }
      if constexpr (Ch == 4) {
        // The four channels of a pixel as one vector.
        using Lanes = uint32_t __attribute__((vector_size(16)));
        using Narrow = uint16_t __attribute__((vector_size(8)));
        const Lanes va = {a[0], a[1], a[2], a[3]};
        const Lanes vb = {b[0], b[1], b[2], b[3]};
        for (; x < w && xs[x].i0 == i0 && xs[x].i1 == i1; ++x) {
          const uint32_t f = xs[x].f;
          const Lanes v = (va * (256 - f) + vb * f + 128) >> 8;
          const Narrow n = __builtin_convertvector(v, Narrow);
          std::memcpy(out + x * Ch, &n, sizeof n);
        }
      } else {
        for (; x < w && xs[x].i0 == i0 && xs[x].i1 == i1; ++x) {
          const uint32_t f = xs[x].f;
          for (int c = 0; c < Ch; ++c) {
            out[x * Ch + c] = static_cast<Channel>((a[c] * (256 - f) + b[c] * f + 128) >> 8);
          }
        }
      }
    }
    return out;
  };
  for (int y = 0; y < h; ++y) {
    const Tap t = ys[y];
    const Channel* r0 = widened(t.i0);
    const Channel* r1 = widened(t.i1);
    uint8_t* line = image.scanLine(y);
    const uint32_t f1 = t.f, f0 = 256 - t.f;
    for (size_t i = 0; i < rowLength; ++i) {
      // 8 fractional bits of the channel plus 8 of the weights. Channels stay within 255 << 8
      // through every pass, which rounds to at most 255 here; 256 would still read as 255.
      const uint32_t v = (uint32_t{r0[i]} * f0 + uint32_t{r1[i]} * f1 + (1u << 15)) >> 16;
      line[i] = static_cast<uint8_t>(v - (v >> 8));
    }
  }
}

// Blurs `a` (w x h pixels), using `b` as the other buffer of the passes; the result ends in `a`.
// The passes along rows run down the columns of the transposed picture.
template <int Ch>
void blurChannels(Channel* a, Channel* b, int w, int h, double sigmaPx, BlurEdge edge) {
  const auto boxes = boxesFor(sigmaPx);
  auto sum = scratch<int32_t>(static_cast<size_t>(std::max(w, h)) * Ch);
  auto passes = [&](Channel*& from, Channel*& to, int columns, int length) {
    for (const Box box : boxes) {
      boxColumns<Ch>(from, to, columns, length, box, edge, sum.get());
      std::swap(from, to);
    }
  };
  transpose<Ch>(a, b, w, h);
  Channel* from = b;
  Channel* to = a;
  passes(from, to, h, w);
  // Three passes: the rows' result is in `a`, transposed.
  transpose<Ch>(from, to, h, w);
  std::swap(from, to);
  passes(from, to, w, h);
  // Back in `a`.
  Q_ASSERT(from == a);
}

template <int Ch>
void blurDirect(QImage& image, double sigmaPx, BlurEdge edge) {
  const int w = image.width();
  const int h = image.height();
  const size_t n = static_cast<size_t>(w) * h * Ch;
  auto a = scratch<Channel>(n);
  auto b = scratch<Channel>(n);
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = image.constScanLine(y);
    Channel* out = a.get() + static_cast<size_t>(y) * w * Ch;
    for (int i = 0; i < w * Ch; ++i) {
      out[i] = static_cast<Channel>(line[i] << 8);
    }
  }
  blurChannels<Ch>(a.get(), b.get(), w, h, sigmaPx, edge);
  for (int y = 0; y < h; ++y) {
    uint8_t* line = image.scanLine(y);
    const Channel* in = a.get() + static_cast<size_t>(y) * w * Ch;
    for (int i = 0; i < w * Ch; ++i) {
      line[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (in[i] + 128u) >> 8));
    }
  }
}

template <int Ch>
void blurDownsampled(QImage& image, double sigmaPx, BlurEdge edge) {
  const int factor = static_cast<int>(std::ceil(sigmaPx / kMaxDirectSigma));
  const int sw = (image.width() + factor - 1) / factor;
  const int sh = (image.height() + factor - 1) / factor;
  const size_t n = static_cast<size_t>(sw) * sh * Ch;
  auto small = scratch<Channel>(n);
  downsample<Ch>(image, factor, sw, sh, small.get());
  // Averaging down adds a variance of factor^2/12 and the bilinear way back up
  // factor^2/6; the blur in between makes up the rest.
  const double f2 = static_cast<double>(factor) * factor;
  const double remaining = std::sqrt(std::max(0.0, sigmaPx * sigmaPx - f2 / 4.0)) / factor;
  if (remaining >= 0.2) {
    auto other = scratch<Channel>(n);
    blurChannels<Ch>(small.get(), other.get(), sw, sh, remaining, edge);
  }
  upsample<Ch>(small.get(), sw, sh, factor, image);
}

}  // namespace

double sigmaFromBlurRadius(double blurRadius) { return blurRadius > 0.0 ? blurRadius * 0.57735 + 0.5 : 0.0; }

int blurCellSize(double sigma, qreal dpr) {
  const double sigmaPx = sigma * dpr;
  return sigmaPx > kMaxDirectSigma ? static_cast<int>(std::ceil(sigmaPx / kMaxDirectSigma)) : 1;
}

void gaussianBlurInPlace(QImage& image, double sigma, BlurEdge edge) {
  if (image.isNull()) {
    return;
  }
  // Grey and alpha-only pictures have one channel, blurred as it is.
  const bool grey = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Alpha8;
  if (!grey && image.format() != QImage::Format_ARGB32_Premultiplied) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  }
  const double sigmaPx = sigma * image.devicePixelRatio();
  if (!(sigmaPx >= 0.2)) {
    return;
  }
  if (sigmaPx <= kMaxDirectSigma) {
    grey ? blurDirect<1>(image, sigmaPx, edge) : blurDirect<4>(image, sigmaPx, edge);
    return;
  }
  grey ? blurDownsampled<1>(image, sigmaPx, edge) : blurDownsampled<4>(image, sigmaPx, edge);
}

QImage gaussianBlur(const QImage& image, double sigma, BlurEdge edge) {
  QImage copy = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Alpha8
                    ? image.copy()
                    : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  copy.setDevicePixelRatio(image.devicePixelRatio());
  gaussianBlurInPlace(copy, sigma, edge);
  return copy;
}

}  // namespace zelk::paint
