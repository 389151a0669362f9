#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/implicit_animation.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/rounded_mask.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zelk::paint {
class BackdropSource;
}

namespace zelk::screens {

struct DesktopToggleDesign {
  static constexpr double kWidth = 67.2;
  static constexpr double kHeight = 30.8;
  static constexpr double kRadius = 17.85;
  static constexpr QRgb kTrack = 0x33333333;
  static constexpr double kStroke = 1.4;
  static constexpr double kKnobWidth = 36.4;
  static constexpr double kKnobHeight = 22.4;
  static constexpr double kKnobRadius = 12.6;
  static constexpr double kKnobOff = 4.2;
  static constexpr double kKnobOn = kWidth - kKnobWidth - 4.2;  // 26.6
  static constexpr QRgb kKnobOnColour = 0xFFFFFFFF;
  static constexpr QRgb kKnobOffColour = 0xFF6B6B6B;
  static constexpr double kGlowBlur = 35;
  static constexpr time::Duration kMotion{200};
};

// The border of the desktop toggle: the phone toggle's sweep, drawn 1.4 times larger.
class DesktopToggleBorderPainter {
 public:
  DesktopToggleBorderPainter(double radius, double progress, double strokeWidth)
      : radius(radius), progress(progress), strokeWidth(strokeWidth) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  [[nodiscard]] bool shouldRepaint(const DesktopToggleBorderPainter& old) const {
    return old.progress != progress || old.strokeWidth != strokeWidth;
  }

  double radius;
  double progress;
  double strokeWidth;
};

// The settings card's on/off switch. It shows the value its owner gives and asks for the
// opposite on a tap; no bounce, a plain 200 ms glide. The widget is larger than its box by
// glowMargin() on every side, so the knob's glow is not cut off at the box; only the box
// takes taps.
class DesktopToggle : public QWidget {
 public:
  DesktopToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr,
                anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setValue(bool value);
  [[nodiscard]] bool value() const { return _value; }
  void setScaleFactor(double sf);
  // Design units from the toggle's left edge.
  [[nodiscard]] double knobLeft() const { return _knob.value(); }
  // The 67.2 x 30.8 box in the widget's coordinates.
  [[nodiscard]] QRect boxRect() const;
  [[nodiscard]] int glowMargin() const { return _margin; }
  [[nodiscard]] bool isAnimating() const;
  // How often the toggle was drawn rather than copied, for tests.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool _value;
  std::function<void(bool)> _onChanged;
  double _sf = 1;
  int _margin = 0;
  anim::ImplicitAnimation _knob;
  anim::ImplicitAnimation _look;
  anim::ImplicitAnimation _border;
  std::vector<async::Subscription> _repaints;
  // The knob's glow at full strength, blurred once per size and drawn at its opacity.
  QImage _glow;
  QPointF _glowTopLeft;  // from the knob's top-left
  double _glowSf = 0;
  // What the toggle's picture shows: compared as numbers, as the background beneath lays the
  // picture again on every step.
  struct Look {
    double knob;
    double look;
    double border;
    double sf;
    int margin;
    bool operator==(const Look&) const = default;
  };
  // The whole toggle at its current values: at rest every frame of the background beneath
  // copies it.
  paint::CachedPicture<Look> _picture;

  void _paintToggle(QPainter& painter);
};

struct DesktopSettingCardDesign {
  static constexpr double kWidth = 558;
  static constexpr double kHeight = 116;
  static constexpr double kRadius = 35;
  static constexpr double kShadowX = 11;
  static constexpr double kBlur = 15.4;
  static constexpr QRgb kFill = 0x80000000;
  static constexpr double kBorderWidth = 0.65;
  static constexpr double kTextLeft = 30;
  static constexpr double kTitleSize = 21;
  static constexpr double kSubtitleSize = 18.12;
  static constexpr QRgb kSubtitle = 0xFF6B6B6B;
  static constexpr double kToggleRight = 41;
  static constexpr double kToggleDrop = 3.6;
  // The three drop shadows spill past the card.
  static constexpr int kMargin = 40;
};

// A wide dark frosted card of the desktop settings: a title, a grey subtitle and, for a
// setting, its toggle at the right. The card's box is contentsRect(): the shadows spill
// beyond it.
class DesktopSettingCard : public QWidget {
 public:
  DesktopSettingCard(const ui::ResponsiveScale& scale, QString title, QString subtitle, bool value,
                     std::function<void(bool)> onChanged, bool showToggle, QWidget* parent = nullptr);

  void setScale(const ui::ResponsiveScale& scale);
  void setValue(bool value);
  void setTexts(const QString& title, const QString& subtitle);
  [[nodiscard]] DesktopToggle* toggle() const { return _toggle; }
  // Moves the card so its box's top-left lands on `topLeft` (parent coordinates).
  void placeBoxAt(const QPoint& topLeft);
  // What lies behind the card, blurred into its glass; without one the glass is a plain tint.
  void setBackdropSource(const paint::BackdropSource* source);
  // How often the border and texts were drawn rather than copied, for tests.
  [[nodiscard]] int faceRenders() const { return _face.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _apply();
  // The part of the box (the widget's coordinates) the glass `glass`, laid at the box, covers
  // opaquely; empty where it does not.
  [[nodiscard]] QRect _opaqueMiddle(const QImage& glass, double radius) const;

  double _sf = 1;
  ui::ResponsiveScale _scale;
  QString _title;
  QString _subtitle;
  DesktopToggle* _toggle = nullptr;
  const paint::BackdropSource* _backdrop = nullptr;
  // The three drop shadows, blurred once per scale: a frame of a tab's slide then draws one image.
  paint::CachedPicture<double> _shadows;
  // The glass is the blurred background, which moves: it is cut to the card's shape by a kept
  // mask on each frame, and the border and texts over it are one kept picture.
  paint::RoundedMask _mask{this};
  paint::FrameBuffer _glass{this};
  struct FaceKey {
    QString title;
    QString subtitle;
    double scaleFactor;
    bool toggle;
    bool operator==(const FaceKey&) const = default;
  };
  paint::CachedPicture<FaceKey> _face;

  void _paintFace(QPainter& painter);
};

}  // namespace zelk::screens
