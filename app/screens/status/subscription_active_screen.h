#pragma once

#include "app/screens/status/status_screen_base.h"

#include <QImage>

#include <functional>

namespace zelk::screens {

struct SubscriptionCardDesign {
  static constexpr double kWidth = 286;
  static constexpr double kHeight = 120;
  static constexpr double kReflectionWidth = 292;
  static constexpr double kReflectionHeight = 127;
  static constexpr double kRadius = 25;
  static constexpr double kTabletRadius = 45;
  static constexpr QRgb kFill = 0x80000000;
  static constexpr double kShadowUnit = 11.05;
  static constexpr double kGlassOpacity = 0.2;
  static constexpr double kGlassBlur = 48.75;
  static constexpr double kTabletGlassBlur = 87.75;
  static constexpr double kCrownLeft = 34.13;
  static constexpr double kCrownTop = 51.81;
  static constexpr double kCrownWidth = 20.39;
  static constexpr double kCrownHeight = 14.54;
  static constexpr QRgb kCrownGlow = 0xBFFFCC63;
  static constexpr double kCrownGlowBlur = 35;
  static constexpr double kLabelLeft = 84;
  static constexpr double kLabelWidth = 70;
  static constexpr double kValueLeft = 144;
  // The labels' box reaches under the values: a label stays this far clear of its value,
  // shrinking to no less than kLabelMinSize and elided below that.
  static constexpr double kLabelClearance = 5;
  static constexpr double kLabelMinSize = 9.5;
  [[nodiscard]] static constexpr double labelRoom() {
    return kValueLeft - kLabelLeft - kLabelClearance < kLabelWidth ? kValueLeft - kLabelLeft - kLabelClearance
                                                                   : kLabelWidth;
  }
  static constexpr double kValueWidth = 140;
  static constexpr double kRowTops[3] = {30, 51, 72};
  static constexpr double kTextSize = 12.9455;
  static constexpr double kTextLineHeight = 1.3131976362442548;
  static constexpr QRgb kLabelColor = 0xFF6B6B6B;
  static constexpr QRgb kGold = 0xFFFFCC63;
  static constexpr double kReflectionBlur = 2;  // logical pixels, not scaled
  static constexpr QRgb kReflectionMask = 0xB3D9D9D9;
  // The expiry shown is fixed: the page is opened without data.
  static inline const QString kExpiry = QStringLiteral("12.03.2027");
  static constexpr double kCardTop[2] = {377, 544};
  static constexpr double kReflectionTop[2] = {494, 759.6};
  static constexpr EntranceInterval kCardEntrance{0.24, 0.58};
  static constexpr EntranceInterval kReflectionEntrance{0.30, 0.62};
};

// The last page of a plan purchase: a faded check, a title, the subscription card with its
// mirrored reflection and one button. It has no desktop layout. Its button runs onContinue
// when given, else returns to the navigator's first page.
class SubscriptionActiveScreen : public StatusScreenBase {
 public:
  SubscriptionActiveScreen(std::function<void()> onContinue, bool standalone, QWidget* parent = nullptr,
                           anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] static StatusScreenDesign design();
  // The card's box and the reflection's box in the screen's coordinates.
  [[nodiscard]] static QRectF cardRect(const StatusLayout& layout, double areaWidth);
  [[nodiscard]] static QRectF reflectionRect(const StatusLayout& layout, double areaWidth);
  // A row's label as the card draws it, kept clear of its value.
  [[nodiscard]] static ui::FittedLine cardLabel(const QString& key, const StatusLayout& layout,
                                                const QPaintDevice* device = nullptr);
  // The card without its shadows, drawn at a box of `size` (logical) at `dpr`.
  [[nodiscard]] static QImage cardVisual(const StatusLayout& layout, const QSizeF& size, qreal dpr);

 protected:
  void onButton(int index) override;
  void paintExtra(QPainter& painter, const StatusLayout& layout, double t) override;

 private:
  std::function<void()> _onContinue;
  QImage _card;
  QImage _reflection;
  QString _cacheKey;
};

}  // namespace zelk::screens
