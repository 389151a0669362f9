#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/shadow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zelk::ui {

struct StatusActionButtonDesign {
  static constexpr double kWidth = 241;
  static constexpr double kHeight = 49;
  static constexpr double kRadius = 35.36;
  static constexpr double kFontSize = 12.9455;
  static constexpr int kFontWeight = 600;
  static constexpr double kLineBox = 17;  // design units, whatever the font size
  static constexpr double kShadowUnit = 11.05;
  // The tablet values are 1.8 times the phone's on the 1194-high canvas ...
  static constexpr double kTabletFactor = 1.8;
  // ... and carried to the 852-high canvas of the scale factor for the glass and the face.
  static constexpr double kTabletRadius = 45.41716582914573;
  static constexpr double kTabletGlassWidth = 309.5457286432161;
  static constexpr double kTabletGlassHeight = 62.936683417085426;
  static constexpr double kGlassOpacity = 0.75;
  static constexpr double kGlassBlurSigma = 1;
  static constexpr double kGlassArcEndTaper = 1.8;
  static constexpr time::Duration kBounce{900};

  // Every size of one button, in logical pixels but the glass's design values.
  struct Sizes {
    double width, height, fontSize, shadowUnit, faceRadius;
    double glassWidth, glassHeight, glassRadius;  // design units: the glass multiplies them by sf
    double lineHeight;                            // times the font size: a line box of 17 design units
  };
  [[nodiscard]] static Sizes sizes(const ResponsiveScale& scale, bool adaptiveSize,
                                   std::optional<double> fontSize = std::nullopt);
  [[nodiscard]] static LiquidGlassConfig glass(const Sizes& sizes);
};

// Paints the button from its sizes and its press scale: the face with its drop shadows, the glass
// clipped to the face, and the centred label; all scaled about the centre.
class StatusActionButtonPainter {
 public:
  struct Content {
    QString label;
    bool isDark = false;
    int fontWeight = StatusActionButtonDesign::kFontWeight;
  };
  static void paint(QPainter& painter, const StatusActionButtonDesign::Sizes& sizes, double sf, const Content& content,
                    double scale);
  [[nodiscard]] static std::vector<paint::BoxShadow> shadows(double unit);
};

// The pill-shaped glass button of the status, premium and payment screens: a white (or black)
// face under a glass surface and a centred label. The glass blurs only the face beneath it, which
// is one colour, so it needs no backdrop of the screen. Every tap plays a 900 ms bounce and calls
// onPressed at once; it has no disabled state. The face's shadows spill beyond the button, so
// the widget is larger by its contents margins: the button is contentsRect().
class StatusActionButton : public QWidget {
 public:
  StatusActionButton(QString label, std::function<void()> onPressed, bool isDark, bool adaptiveSize,
                     std::optional<double> fontSize = std::nullopt, std::optional<int> fontWeight = std::nullopt,
                     QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setLabel(const QString& label);
  void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }
  // Moves the widget so the button's top-left lands on `topLeft` (parent coordinates).
  void placeBoxAt(const QPoint& topLeft);

  [[nodiscard]] const StatusActionButtonDesign::Sizes& sizes() const { return _sizes; }
  [[nodiscard]] int fontWeight() const { return _fontWeight; }
  [[nodiscard]] double pressScale() const;
  [[nodiscard]] const anim::AnimationController& controller() const { return _scaleController; }
  [[nodiscard]] QSize sizeHint() const override;
  // How often the resting picture has been drawn, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _onTap();
  void _applyScale();

  QString _label;
  std::function<void()> _onPressed;
  bool _isDark;
  bool _adaptiveSize;
  std::optional<double> _fontSize;
  int _fontWeight;
  StatusActionButtonDesign::Sizes _sizes{};
  double _sf = 1;
  anim::AnimationController _scaleController;
  anim::TweenSequence _scaleAnimation;
  async::Subscription _repaint;
  paint::CachedPicture<> _picture;  // the button at rest
};

}  // namespace zelk::ui
