#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zelk::auth {
class AuthBloc;
}
namespace zelk::view {
class StateFollower;
}

namespace zelk::screens {

class ActivateButton;
class CodeEntryField;
class TapLink;

// The design numbers of the code entry screen, design units unless said.
struct CodeEntryDesign {
  static constexpr time::Duration kEntrance{3000};
  struct Interval {
    double begin, end;
  };
  static constexpr Interval kHero{0, 0.325};
  static constexpr Interval kHeadingDesktop{0.1, 0.4};
  static constexpr Interval kSubtitle{0.25, 0.5};
  static constexpr Interval kInput{0.35, 0.6};
  static constexpr Interval kButton{0.42, 0.67};
  static constexpr Interval kLink{0.5, 0.75};
  [[nodiscard]] static constexpr Interval word(int k) { return {0.1 + 0.04 * k, 0.22 + 0.04 * k}; }

  // Phone and tablet.
  static constexpr double kPhoneHeroWidth = 451.95;
  static constexpr double kPhoneHeroBottom = 320.0 / 852;  // of the height, above the bottom
  static constexpr double kTabletHeroWidth = 666.4;        // at a 1194 high window
  static constexpr double kTabletHeroTop = 142.0;
  static constexpr double kLogoHeight = 15.23 * 1.38;
  static constexpr double kLogoTop = 25;
  static constexpr QRgb kLogoTint = 0xFFC1C1C1;
  static constexpr double kColumnWidth = 278;
  static constexpr double kColumnBottom = 130.0 / 852;
  static constexpr double kTitleSize = 30;
  static constexpr double kSubtitleSize = 12.95;
  static constexpr double kFieldHeight = 56;
  static constexpr double kButtonHeight = 65;
  // Desktop.
  static constexpr double kDesktopHeroWidth = 1221.11;
  static constexpr double kDesktopHeroHeight = 785.4;
  static constexpr QPointF kDesktopHeroAt{109, 11};
  static constexpr double kDesktopColumnWidth = 600;
  static constexpr double kDesktopColumnAlignY = 0.55;
  static constexpr double kDesktopTitleSize = 42;
  static constexpr double kDesktopSubtitleSize = 16;
  static constexpr double kDesktopFieldWidth = 380;
  static constexpr double kDesktopFieldHeight = 64;
  static constexpr double kDesktopButtonHeight = 72;
  // Both.
  static constexpr QRgb kError = 0xFFE53935;
  static constexpr double kErrorSize = 12;
  static constexpr double kErrorGap = 8;
  static constexpr double kLinkSize = 14;
  static constexpr double kLinkPadX = 16;
  static constexpr double kLinkPadY = 8;
};

// Where a user proves an account: a masked code field, the activate button and a link for
// users without a code. A successful sign-in records "code_entered" and hands the whole
// navigation stack to "/home".
class CodeEntryScreen : public QWidget, public paint::BackdropSource {
 public:
  explicit CodeEntryScreen(QWidget* parent = nullptr);
  ~CodeEntryScreen() override;

  [[nodiscard]] bool isBusy() const { return _busy; }
  [[nodiscard]] std::optional<QString> errorText() const { return _error; }
  [[nodiscard]] CodeEntryField* field() const { return _field; }
  [[nodiscard]] anim::AnimationController& entrance() { return _entrance; }
  // The hero is read on a worker thread; until then the page shows without it.
  [[nodiscard]] bool heroReady() const { return !_heroImage.isNull(); }
  // How often the frame and hero beneath everything were painted, for tests and figures.
  [[nodiscard]] int backgroundRenders() const { return _background.renders(); }

  void paintBackdrop(QPainter& painter, const QRectF& rect) const override;
  [[nodiscard]] const QWidget* sourceWidget() const override { return this; }
  // While the hero rises and fades in, what lies beneath the field changes at every frame.
  [[nodiscard]] std::optional<quint64> backdropGeneration() const override {
    return _entrance.isAnimating() ? std::nullopt : std::optional(_generation);
  }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Geometry;
  void _attach();
  void _layout();
  void _applyEntrance();
  void _submitCode();
  void _openGetCodeLink();
  void _onAuthenticated();
  [[nodiscard]] Geometry _geometry() const;
  // Everything over the kept background: logo, title, subtitle, error, the button's shadow.
  void _paintTexts(QPainter& painter, const Geometry& g) const;
  // Starts reading the hero of the current form when it is not the one read already.
  void _ensureHero();
  [[nodiscard]] QString _heroPathForForm() const;
  // The frame and the hero at the entrance's current value, kept while they stay.
  void _paintKeptBackground(QPainter& painter, const QRegion& region, const Geometry& g) const;

  anim::AnimationController _entrance;
  async::Subscription _entranceTick;
  CodeEntryField* _field;
  ActivateButton* _button;
  TapLink* _link;
  std::shared_ptr<auth::AuthBloc> _auth;
  QPointer<view::StateFollower> _follower;
  bool _busy = false;
  bool _navigating = false;
  std::optional<QString> _error;
  quint64 _generation = 0;
  QImage _heroImage;
  QString _heroPath;
  // Height over width, read from the file's header so the layout does not wait for the pixels.
  double _heroAspect = 1.0;
  mutable paint::CachedPicture<> _background;
};

}  // namespace zelk::screens
