/*
 * Computes the angles of the radar's wedges and dots from controller values, and holds the
 * measurements of the slot cards. The angle methods keep no state, so equal values give equal
 * angles. Each card design is one static object handed out by reference.
 */
#include "app/screens/devices/devices_design.h"

#include <cmath>

namespace zelk::screens {

// One full sine turn, so p = 0 and p = 1 both give 270 degrees and a repeat does not jump. At p =
// 0.25 it is 270 + 120 = 390, which is 30 degrees.
double RadarMotionDesign::wedge1Angle(double p) {
  return 3 * std::numbers::pi / 2 + std::sin(2 * std::numbers::pi * p) * (2 * std::numbers::pi / 3);
}

// The 1.3 starts the swing away from its middle: q = 0 gives about 210 + 96 = 306 degrees.
double RadarMotionDesign::wedge2Angle(double q) {
  return 7 * std::numbers::pi / 6 + std::sin(2 * std::numbers::pi * q + 1.3) * (5 * std::numbers::pi / 9);
}

double RadarMotionDesign::dotAngle(int dot, double v) {
  const Dot& d = kDots.at(static_cast<std::size_t>(dot));
  // The speeds in kDots are whole numbers, which brings each dot back to its start at v = 1; a
  // fraction would make it jump on a repeat.
  const double b = 2 * std::numbers::pi * v * d.speed;
  return d.baseAngle + 0.3 * std::sin(b + d.phase) + 0.1 * std::sin(2 * b + d.phase);
}

const DeviceCardDesign& DeviceCardDesign::phone() {
  // Static because cards keep a reference to it. The name's 15 * 1.2667 is 19, and nameTop 16 + 19
  // is subtitleTop 35, so change these together.
  static const DeviceCardDesign d{.width = 319,
                                  .height = 64,
                                  .radius = 50,
                                  .backdropSigma = 11,
                                  .shadowUnit = 11,
                                  .nameLeft = 26,
                                  .nameTop = 16,
                                  .nameSize = 15,
                                  .nameLineHeight = 1.2666666666666666,
                                  .subtitleLeft = 26,
                                  .subtitleTop = 35,
                                  .subtitleSize = 10.33,
                                  .subtitleLineHeight = 1.2584704743465633,
                                  .iconSize = 18,
                                  .iconLeft = 272,
                                  .iconTop = 20,
                                  .plusSize = 20,
                                  .plusGap = 8,
                                  .addLabelSize = 13};
  return d;
}

const DeviceCardDesign& DeviceCardDesign::desktop() {
  // iconLeft also limits the texts: paintContent clips them 4 units before it, here at 331 of 405.
  static const DeviceCardDesign d{.width = 405,
                                  .height = 116,
                                  .radius = 29.9475,
                                  .backdropSigma = 9.36,
                                  .shadowUnit = 9.35859,
                                  .nameLeft = 33,
                                  .nameTop = 33,
                                  .nameSize = 22,
                                  .nameLineHeight = 0,
                                  .subtitleLeft = 33,
                                  .subtitleTop = 61,
                                  .subtitleSize = 18,
                                  .subtitleLineHeight = 0,
                                  .iconSize = 26.88,
                                  .iconLeft = 335,
                                  .iconTop = 41,
                                  .plusSize = 28,
                                  .plusGap = 12,
                                  .addLabelSize = 22};
  return d;
}

}  // namespace zelk::screens
