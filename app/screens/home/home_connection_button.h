#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/animation/curves.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QPainter>
#include <QWidget>

#include <functional>
#include <vector>

namespace zelk::screens {

struct ConnectionButtonDesign {
  // Phone and tablet, then desktop (design units).
  static constexpr double kWidth[2] = {241.15, 371};
  static constexpr double kHeight[2] = {65, 100};
  static constexpr double kRadius[2] = {35.36, 54.4};
  static constexpr double kLabel[2] = {20.8, 32};
  static constexpr double kLabelLineHeight = 1.3;
  static constexpr int kLabelWeight = 600;
  static constexpr double kSpinnerStroke = 1.5;
  static constexpr double kSpinnerSide = 0.85;  // times the label size
  static constexpr time::Duration kColor{350};
  static constexpr time::Duration kBounce{900};
  static constexpr time::Duration kCrossFade{250};
  static constexpr time::Duration kSpinnerTurn{1333};
  static constexpr double kBounceLow = 0.88;
  static constexpr double kBounceDownShare = 0.2;
  // The glass over the pill: the large buttons' values.
  static constexpr double kGlassOpacity = 0.75;
  static constexpr double kGlassBlur = 1.0;
  static constexpr double kGlassTaper = 1.8;
};

// The bounce of a look change: down to 0.88 on ease-in-cubic over the first fifth,
// back to 1 on elastic-out; 1 at rest.
[[nodiscard]] double connectionButtonBounce(double t);

// What the button shows: the content and its cross-fade from the previous content.
struct ConnectionButtonLook {
  enum class Content { Connect, Disconnect, Spinner };
  double color = 0;  // 0 light, 1 dark
  double scale = 1;
  Content content = Content::Connect;
  Content previous = Content::Connect;
  double fade = 1;  // 0: the previous content, 1: the current one
  double spinnerTurn = 0;
};

// Paints the button from its look, into the button's size (the bounce about the centre).
class ConnectionButtonPainter {
 public:
  static void paint(QPainter& painter, const QSizeF& size, const ui::ResponsiveScale& scale,
                    const ConnectionButtonLook& look);
  [[nodiscard]] static QString labelOf(ConnectionButtonLook::Content content);
};

// The pill below the circle that connects and disconnects. The home screen decides what
// it shows; a tap flips the look at once (when `flipsOnTap`) and then calls back.
class ConnectionButton : public QWidget {
 public:
  ConnectionButton(const ui::ResponsiveScale& scale, bool isConnected, bool isConnecting, std::function<void()> onTap,
                   QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // A new configuration from the parent's rebuild. `flipsOnTap` false keeps the look
  // still on a tap (nothing to connect to: the tap opens the server list instead).
  void configure(const ui::ResponsiveScale& scale, bool isConnected, bool isConnecting, bool flipsOnTap = true);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

  [[nodiscard]] bool visuallyConnected() const { return _visuallyConnected; }
  [[nodiscard]] bool isConnecting() const { return _isConnecting; }
  [[nodiscard]] ConnectionButtonLook look() const;
  [[nodiscard]] const anim::AnimationController& colorController() const { return _color; }
  [[nodiscard]] const anim::AnimationController& scaleController() const { return _scale; }
  [[nodiscard]] QSizeF designSize() const;
  // How often the pill has been drawn afresh, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

  // The press itself, as a click on the pill runs it.
  void tap();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _changeLook(bool connected);
  void _setContent(ConnectionButtonLook::Content content);
  [[nodiscard]] ConnectionButtonLook::Content _wantedContent() const;
  [[nodiscard]] bool _hits(const QPointF& point) const;
  void _applySize();
  void _syncTickerModes();
  void _syncSpinner();

  ui::ResponsiveScale _scaleInfo;
  bool _isConnected;
  bool _isConnecting;
  bool _flipsOnTap = true;
  bool _visuallyConnected;
  std::function<void()> _onTap;
  anim::AnimationController _color;
  anim::AnimationController _scale;
  anim::AnimationController _fade;
  anim::AnimationController _spinner;
  ConnectionButtonLook::Content _content;
  ConnectionButtonLook::Content _previous;
  std::vector<async::Subscription> _repaints;
  // Everything the pill's picture depends on besides the size and ratio: compared, not
  // formatted, at every frame.
  struct PictureKey {
    double scaleFactor;
    int form;
    double color;
    double scale;
    double fade;
    double spinnerTurn;
    ConnectionButtonLook::Content content;
    ConnectionButtonLook::Content previous;
    QString label;
    QString previousLabel;
    bool operator==(const PictureKey&) const = default;
  };
  // The pill as last drawn: frames where only the background beneath moved copy it.
  paint::CachedPicture<PictureKey> _picture;
};

}  // namespace zelk::screens
