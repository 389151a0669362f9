#include "foundation/paint/sweep_gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zelk::paint {

QColor colorAt(const QGradientStops& stops, double t) {
  if (stops.isEmpty()) {
    return Qt::transparent;
  }
  if (t <= stops.front().first) {
    return stops.front().second;
  }
  if (t >= stops.back().first) {
    return stops.back().second;
  }
  for (qsizetype i = 1; i < stops.size(); ++i) {
    const auto& [p1, c1] = stops[i];
    if (t <= p1) {
      const auto& [p0, c0] = stops[i - 1];
      const double f = p1 > p0 ? (t - p0) / (p1 - p0) : 1.0;
      // Interpolate premultiplied, as the raster engine does.
      const double a = c0.alphaF() + (c1.alphaF() - c0.alphaF()) * f;
      auto channel = [&](double v0, double v1) {
        const double pm = v0 * c0.alphaF() + (v1 * c1.alphaF() - v0 * c0.alphaF()) * f;
        return a > 0 ? std::clamp(pm / a, 0.0, 1.0) : 0.0;
      };
      return QColor::fromRgbF(static_cast<float>(channel(c0.redF(), c1.redF())),
                              static_cast<float>(channel(c0.greenF(), c1.greenF())),
                              static_cast<float>(channel(c0.blueF(), c1.blueF())), static_cast<float>(a));
    }
  }
  return stops.back().second;
}

QConicalGradient sweepGradient(const QPointF& center, double startAngle, double endAngle, const QGradientStops& stops) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  const double span = endAngle - startAngle;
  auto colourAtAngle = [&](double theta) {
    const double t = span != 0.0 ? (theta - startAngle) / span : (theta >= startAngle ? 1.0 : 0.0);
    return colorAt(stops, t);
  };
  // The colour is piecewise linear in the angle, so sampling at the stops' angles
  // and at both ends of 0..2*pi reproduces it exactly.
  std::vector<double> angles{0.0, kTwoPi};
  for (const auto& stop : stops) {
    const double theta = startAngle + stop.first * span;
    if (theta > 0.0 && theta < kTwoPi) {
      angles.push_back(theta);
    }
  }
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());

  // Qt's position p runs counter-clockwise on screen from angle 0, so the
  // clockwise angle theta sits at p = 1 - theta / 2pi.
  QGradientStops qtStops;
  for (auto it = angles.rbegin(); it != angles.rend(); ++it) {
    const double theta = *it;
    double p = 1.0 - theta / kTwoPi;
    if (!qtStops.isEmpty() && p <= qtStops.back().first) {
      p = std::min(1.0, qtStops.back().first + 1e-6);
    }
    qtStops.append({p, colourAtAngle(theta)});
  }
  QConicalGradient gradient(center, 0.0);
  gradient.setStops(qtStops);
  return gradient;
}

}  // namespace zelk::paint
