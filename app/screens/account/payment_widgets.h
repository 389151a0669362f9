#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelk::screens {

struct PlanRadioDesign {
  static constexpr double kWidth = 319;
  static constexpr double kHeight = 64;
  static constexpr double kRadius = 25;
  static constexpr QRgb kFill = 0x80000000;
  static constexpr double kShadow = 11;
  static constexpr double kInset = 19;
  static constexpr double kKnob = 22;
  static constexpr double kKnobGap = 17;
  static constexpr double kDot = 15;
  static constexpr double kDotBlur = 8;
  static constexpr double kRingStroke = 0.7;
  static constexpr int kRingBright = 92;
  static constexpr int kRingDim = 26;
  static constexpr double kBorderStroke = 0.65;
  static constexpr double kTitleSize = 15;
  static constexpr double kTitleLineHeight = 1.2666666666666666;
  static constexpr double kSubtitleSize = 10.3275;
  static constexpr double kSubtitleLineHeight = 1.2587751149842652;
  static constexpr double kPairGap = 2;
  static constexpr QRgb kSubtitleColor = 0xFF6B6B6B;
  static constexpr time::Duration kSelect{450};
  static constexpr time::Duration kDeselect{200};
};

// The knob's look at one moment: scale, opacity and glow of its dot.
struct KnobLook {
  double scale = 0;
  double opacity = 0;
  double glow = 0;
};

// One plan row of the payment page: a radio knob, the plan's title, and its price over its
// yearly total. A tap anywhere on it calls onTap; the knob's dot grows in when the row is
// chosen and fades out when it is not.
class PlanRadioOption : public QWidget {
 public:
  PlanRadioOption(bool selected, std::function<void()> onTap, QWidget* parent = nullptr,
                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setTexts(const QString& title, const QString& price, const QString& subtitle);
  void setSelected(bool selected);
  [[nodiscard]] bool isSelected() const { return _selected; }
  // Logical pixels per design unit (the scale factor times the canvas' scale-down).
  void setUnit(double unit);
  [[nodiscard]] KnobLook knob() const;
  [[nodiscard]] const anim::AnimationController& knobController() const { return _knobController; }
  [[nodiscard]] static KnobLook knobAt(double value, bool reversing);
  // How often the row's picture has been drawn, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _paintRow(QPainter& p, const KnobLook& look);
  void _paintTexts(QPainter& p);

  bool _selected;
  std::function<void()> _onTap;
  QString _title, _price, _subtitle;
  double _unit = 1;
  anim::AnimationController _knobController;
  async::Subscription _repaint;
  bool _reversing = false;
  QImage _base;
  QString _baseKey;
  paint::CachedPicture<> _picture;
};

}  // namespace zelk::screens
