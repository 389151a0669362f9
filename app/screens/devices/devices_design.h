#pragma once

#include "foundation/time/clock.h"

#include <QColor>
#include <QString>

#include <array>
#include <numbers>

namespace zelk::screens {

// What the phone, tablet and desktop devices views share: the radar's motion and the looks of
// the frosted cards. Sizes are design units, times the scale factor.
struct RadarMotionDesign {
  static constexpr time::Duration kWedge1Period{16000};
  static constexpr time::Duration kWedge2Period{12000};
  static constexpr time::Duration kDotPeriod{25000};
  static constexpr double kWedge1Sweep = 0.9599310885968813;  // 55 degrees
  static constexpr double kWedge2Sweep = std::numbers::pi / 3;
  static constexpr QRgb kWedgeColour = 0xFFD9D9D9;
  static constexpr double kWedge1Opacity = 0.15;
  static constexpr double kWedge2Opacity = 0.3;
  static constexpr QRgb kRingColour = 0xFF6B6B6B;
  // The fade towards the radar's bottom: opaque at this alignment, transparent at the next.
  static constexpr double kMaskOpaqueY = -1.26;
  static constexpr double kMaskClearY = 0.47;

  struct Dot {
    double baseAngle;
    double speed;
    double phase;
  };
  static constexpr std::array<Dot, 3> kDots{{{-0.976, 1, 0.0}, {3.06, 2, 2.1}, {0.315, 3, 4.2}}};
  static constexpr double kDotBlurSigma = 2;  // times the scale factor
  static constexpr double kDotRingStroke = 0.65;
  static constexpr int kDotBrightAlpha = 191;
  static constexpr int kDotDimAlpha = 26;

  // Start angles in radians on the canvas (0 points right, clockwise), from the controllers'
  // values: wedge 1 swings up to 120 degrees either side of straight up, wedge 2 up to 100
  // either side of 210.
  [[nodiscard]] static double wedge1Angle(double p);
  [[nodiscard]] static double wedge2Angle(double q);
  // A dot rocks along its ring, at most 0.4 rad from its base angle.
  [[nodiscard]] static double dotAngle(int dot, double v);
};

// The scan button, the pills and the texts of the header.
struct DevicesTextDesign {
  static constexpr QRgb kPillFill = 0xFF4A4A4A;
  static constexpr double kPillOpacity = 0.39;
  static constexpr QRgb kSubtitleColour = 0xFFC1C1C1;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static inline const QString kScanIcon = QStringLiteral("assets/icons/icon_scan_devices.svg");
  static inline const QString kLogoutIcon = QStringLiteral("assets/icons/icon_logout.svg");
};

// A slot card at one form factor.
struct DeviceCardDesign {
  double width, height, radius, backdropSigma, shadowUnit;
  double nameLeft, nameTop, nameSize, nameLineHeight;
  double subtitleLeft, subtitleTop, subtitleSize, subtitleLineHeight;
  double iconSize, iconLeft, iconTop;
  double plusSize, plusGap, addLabelSize;

  static constexpr double kBorderWidth = 0.65;  // times the scale factor
  static constexpr QRgb kFill = 0x80000000;
  static constexpr QRgb kBorderFrom = 0x26FFFFFF;
  static constexpr QRgb kBorderTo = 0x1AFFFFFF;
  static constexpr time::Duration kBounce{600};
  static constexpr time::Duration kActionDelay{150};
  static constexpr double kPressedScale = 0.92;

  [[nodiscard]] static const DeviceCardDesign& phone();
  [[nodiscard]] static const DeviceCardDesign& desktop();
};

}  // namespace zelk::screens
