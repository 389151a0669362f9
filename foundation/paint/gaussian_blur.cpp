#include "foundation/paint/gaussian_blur.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zelk::paint {
namespace {

// Above this many device pixels the blur runs on a copy scaled down so that the
// remaining sigma is about this size; the result is smooth enough to upscale.
constexpr double kMaxDirectSigma = 2.5;

// Three box passes whose variances add up closest to sigma squared. Widths are
// w or w + 1; an even width is off-centre by half a pixel, so even passes
// alternate their longer side.
struct Box {
  int left;
  int right;
};

std::array<Box, 3> boxesFor(double sigma) {
  const double target = sigma * sigma;
  const int base = std::max(1, static_cast<int>(std::floor(std::sqrt(12.0 * target / 3.0 + 1.0))));
  auto variance = [](int w) { return (static_cast<double>(w) * w - 1.0) / 12.0; };
  int bestWide = 0;
  double bestError = 1e300;
  for (int wide = 0; wide <= 3; ++wide) {
    const double error = std::abs((3 - wide) * variance(base) + wide * variance(base + 1) - target);
    if (error < bestError) {
      bestError = error;
      bestWide = wide;
    }
  }
  std::array<Box, 3> boxes{};
  bool leftLonger = true;
  for (int i = 0; i < 3; ++i) {
    const int w = i < bestWide ? base + 1 : base;
    if (w % 2 == 1) {
      boxes[i] = {w / 2, w / 2};
    } else {
      boxes[i] = leftLonger ? Box{w / 2, w / 2 - 1} : Box{w / 2 - 1, w / 2};
      leftLonger = !leftLonger;
    }
  }
  return boxes;
}

// Pixels are processed as 16-bit channels with 8 fractional bits, so six passes
// do not lose the faint tails of a wide blur to rounding.
using Channel = uint16_t;

// One box pass along each of `lines` rows of `length` pixels (`Ch` channels each).
// sum / width, rounded, without a division: the sums stay below 2^16 * width.
struct Divider {
  explicit Divider(uint32_t width) : reciprocal((uint64_t{1} << 32) / width + 1), half(width / 2) {}
  [[nodiscard]] Channel operator()(uint32_t sum) const {
    return static_cast<Channel>(((sum + half) * reciprocal) >> 32);
  }
  uint64_t reciprocal;
  uint32_t half;
};

template <int Ch>
void boxRows(const Channel* src, Channel* dst, int length, int lines, Box box, BlurEdge edge) {
  const uint32_t width = box.left + box.right + 1;
  const Divider divide(width);
  const qsizetype stride = static_cast<qsizetype>(length) * Ch;
  for (int y = 0; y < lines; ++y) {
    const Channel* in = src + y * stride;
    Channel* out = dst + y * stride;
    auto at = [&](int x, int c) -> uint32_t {
      if (x < 0) {
        return edge == BlurEdge::Clamp ? in[c] : 0;
      }
      if (x >= length) {
        return edge == BlurEdge::Clamp ? in[(length - 1) * Ch + c] : 0;
      }
      return in[x * Ch + c];
    };
    uint32_t sum[Ch] = {};
    for (int k = -box.left; k <= box.right; ++k) {
      for (int c = 0; c < Ch; ++c) {
        sum[c] += at(k, c);
      }
    }
    for (int x = 0; x < length; ++x) {
      for (int c = 0; c < Ch; ++c) {
        out[x * Ch + c] = divide(sum[c]);
      }
      const int add = x + box.right + 1;
      const int remove = x - box.left;
      if (add < length && remove >= 0) {
        for (int c = 0; c < Ch; ++c) {
          sum[c] += in[add * Ch + c];
          sum[c] -= in[remove * Ch + c];
        }
      } else {
        for (int c = 0; c < Ch; ++c) {
          sum[c] += at(add, c);
          sum[c] -= at(remove, c);
        }
      }
    }
  }
}

// One box pass down all columns at once, reading memory row by row.
template <int Ch>
void boxColumns(const Channel* src, Channel* dst, int columns, int length, Box box, BlurEdge edge) {
  const uint32_t width = box.left + box.right + 1;
  const Divider divide(width);
  const qsizetype channels = static_cast<qsizetype>(columns) * Ch;
  std::vector<uint32_t> sum(channels, 0);
  auto row = [&](int y) -> const Channel* {
    if (y < 0) {
      return edge == BlurEdge::Clamp ? src : nullptr;
    }
    if (y >= length) {
      return edge == BlurEdge::Clamp ? src + (length - 1) * channels : nullptr;
    }
    return src + y * channels;
  };
  for (int k = -box.left; k <= box.right; ++k) {
    if (const Channel* r = row(k)) {
      for (qsizetype i = 0; i < channels; ++i) {
        sum[i] += r[i];
      }
    }
  }
  for (int y = 0; y < length; ++y) {
    Channel* out = dst + y * channels;
    for (qsizetype i = 0; i < channels; ++i) {
      out[i] = divide(sum[i]);
    }
    if (const Channel* added = row(y + box.right + 1)) {
      for (qsizetype i = 0; i < channels; ++i) {
        sum[i] += added[i];
      }
    }
    if (const Channel* removed = row(y - box.left)) {
      for (qsizetype i = 0; i < channels; ++i) {
        sum[i] -= removed[i];
      }
    }
  }
}

// The image as 16-bit channels (8 fractional bits), averaged down by `factor`.
template <int Ch>
std::vector<Channel> downsample(const QImage& image, int factor, int sw, int sh) {
  const int w = image.width();
  const int h = image.height();
  const int n = w * Ch;
  std::vector<uint32_t> columns(static_cast<size_t>(n));
  std::vector<Channel> out(static_cast<size_t>(sw) * sh * Ch);
  for (int sy = 0; sy < sh; ++sy) {
    std::fill(columns.begin(), columns.end(), 0);
    const int y0 = sy * factor;
    const int y1 = std::min(h, y0 + factor);
    // Rows first, as one straight loop the compiler vectorises.
    for (int y = y0; y < y1; ++y) {
      const uint8_t* line = image.constScanLine(y);
      for (int i = 0; i < n; ++i) {
        columns[i] += line[i];
      }
    }
    for (int sx = 0; sx < sw; ++sx) {
      const int x0 = sx * factor;
      const int x1 = std::min(w, x0 + factor);
      const uint32_t cells = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
      for (int c = 0; c < Ch; ++c) {
        uint32_t sum = 0;
        for (int x = x0; x < x1; ++x) {
          sum += columns[static_cast<size_t>(x) * Ch + c];
        }
        out[(static_cast<size_t>(sy) * sw + sx) * Ch + c] = static_cast<Channel>(((sum << 8) + cells / 2) / cells);
      }
    }
  }
  return out;
}

// Bilinear upsampling of the small buffer back into the image, pixel centres aligned.
template <int Ch>
void upsample(const std::vector<Channel>& small, int sw, int sh, int factor, QImage& image) {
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
  // Each small row widened once; output rows blend two of them.
  std::vector<Channel> wide(static_cast<size_t>(sh) * w * Ch);
  for (int sy = 0; sy < sh; ++sy) {
    const Channel* in = small.data() + static_cast<size_t>(sy) * sw * Ch;
    Channel* out = wide.data() + static_cast<size_t>(sy) * w * Ch;
    for (int x = 0; x < w; ++x) {
      const Tap t = xs[x];
      for (int c = 0; c < Ch; ++c) {
        out[x * Ch + c] = static_cast<Channel>((in[t.i0 * Ch + c] * (256 - t.f) + in[t.i1 * Ch + c] * t.f + 128) >> 8);
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    const Tap t = ys[y];
    const Channel* r0 = wide.data() + static_cast<size_t>(t.i0) * w * Ch;
    const Channel* r1 = wide.data() + static_cast<size_t>(t.i1) * w * Ch;
    uint8_t* line = image.scanLine(y);
    const uint16_t f1 = static_cast<uint16_t>(t.f), f0 = static_cast<uint16_t>(256 - t.f);
    for (int i = 0; i < w * Ch; ++i) {
      // 8 fractional bits of the channel plus 8 of the weights.
      const uint32_t v = (uint32_t{r0[i]} * f0 + uint32_t{r1[i]} * f1 + (1u << 15)) >> 16;
      line[i] = static_cast<uint8_t>(std::min<uint32_t>(255, v));
    }
  }
}

template <int Ch>
void blurChannels(std::vector<Channel>& a, int w, int h, double sigmaPx, BlurEdge edge) {
  std::vector<Channel> b(a.size());
  const auto boxes = boxesFor(sigmaPx);
  for (const Box box : boxes) {
    boxRows<Ch>(a.data(), b.data(), w, h, box, edge);
    std::swap(a, b);
  }
  for (const Box box : boxes) {
    boxColumns<Ch>(a.data(), b.data(), w, h, box, edge);
    std::swap(a, b);
  }
}

template <int Ch>
void blurDirect(QImage& image, double sigmaPx, BlurEdge edge) {
  const int w = image.width();
  const int h = image.height();
  std::vector<Channel> a(static_cast<size_t>(w) * h * Ch);
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = image.constScanLine(y);
    Channel* out = a.data() + static_cast<size_t>(y) * w * Ch;
    for (int i = 0; i < w * Ch; ++i) {
      out[i] = static_cast<Channel>(line[i] << 8);
    }
  }
  blurChannels<Ch>(a, w, h, sigmaPx, edge);
  for (int y = 0; y < h; ++y) {
    uint8_t* line = image.scanLine(y);
    const Channel* in = a.data() + static_cast<size_t>(y) * w * Ch;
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
  std::vector<Channel> small = downsample<Ch>(image, factor, sw, sh);
  // Averaging down adds a variance of factor^2/12 and the bilinear way back up
  // factor^2/6; the blur in between makes up the rest.
  const double f2 = static_cast<double>(factor) * factor;
  const double remaining = std::sqrt(std::max(0.0, sigmaPx * sigmaPx - f2 / 4.0)) / factor;
  if (remaining >= 0.2) {
    blurChannels<Ch>(small, sw, sh, remaining, edge);
  }
  upsample<Ch>(small, sw, sh, factor, image);
}

}  // namespace

double sigmaFromBlurRadius(double blurRadius) { return blurRadius > 0.0 ? blurRadius * 0.57735 + 0.5 : 0.0; }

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
