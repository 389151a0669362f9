#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/features/servers/server.h"
#include "app/screens/servers/servers_card.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QPainter>
#include <QImage>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::screens {

// Positions from the card's top-left corner, design units; they do not follow the cell size.
struct DesktopServerCardDesign {
  static constexpr double kRadius = 29.9475;
  static constexpr double kFlagLeft = 30, kFlagTop = 42.75, kFlagSize = 49.5;
  static constexpr double kNameLeft = 95, kNameTop = 39, kNameSize = 17;
  static constexpr double kNameLineHeight = 1.27;
  static constexpr QRgb kNameColour = 0xFFC1C1C1;
  static constexpr double kStarWidth = 24.42, kStarHeight = 23.47, kStarLeft = 348.75;
  static constexpr double kStarCentreY = 38.27 + kStarHeight / 2;
  static constexpr double kPingRight = 64.25, kPingSize = 22.0202;
  static constexpr double kPingLineHeight = 1.2715597496843807;
  static constexpr QRgb kPingColour = 0xFF6B6B6B;
  static constexpr double kConnectLeft = 31, kConnectTop = 135;
  static constexpr double kShadowSize = 11.0036;
  static constexpr QRgb kFill = 0x80000000;
  static constexpr double kBorderWidth = 0.65;  // logical pixels, not scaled
  static constexpr double kAspect = 405.0 / 221.25;
};

struct DesktopGridConnectButtonDesign {
  static constexpr double kWidth = 342.75, kHeight = 54.75, kRadius = 47.5357, kFontSize = 17.4764;
  static constexpr double kStroke = 1.3;
  static constexpr QRgb kFill = 0xCC040404;
  static constexpr double kJellyMargin = 25;  // logical pixels beyond every edge
  static constexpr double kPressDepth = 0.9;
};

// The card's connect button: a dark jelly pill with white text, white with black text
// while its card is connected (350 ms linear cross-fade); a 900 ms bounce on every press.
class DesktopGridConnectButton {
 public:
  DesktopGridConnectButton(bool isConnected, std::function<void()> repaint, anim::FrameScheduler& scheduler);

  void setConnected(bool isConnected);
  // Restarts the bounce from 1.0; the caller runs the action at once.
  void press();
  [[nodiscard]] double colourValue() const { return _colour.value(); }
  [[nodiscard]] double pressScale() const;
  [[nodiscard]] QString label() const;
  [[nodiscard]] bool isAnimating() const;

  void paint(QPainter& painter, const QRectF& rect, double sf) const;

 private:
  bool _isConnected;
  std::function<void()> _repaint;
  anim::FrameScheduler& _scheduler;
  anim::AnimationController _colour;
  std::unique_ptr<anim::AnimationController> _press;
  async::Subscription _colourValues, _pressValues;
};

// The state of one grid card, kept for its server while the card is in view: the
// selection border, the star pop and the button.
class DesktopServerGridCard {
 public:
  DesktopServerGridCard(servers::Server server, bool isSelected, bool isConnected, std::function<void()> repaint,
                        anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void update(servers::Server server, bool isSelected, bool isConnected);
  [[nodiscard]] const servers::Server& server() const { return _server; }
  [[nodiscard]] bool isSelected() const { return _isSelected; }
  [[nodiscard]] bool isConnected() const { return _isConnected; }
  [[nodiscard]] double borderSelection() const;
  [[nodiscard]] const DesktopGridConnectButton& button() const { return _button; }
  [[nodiscard]] DesktopGridConnectButton& button() { return _button; }
  void onStarTap();
  [[nodiscard]] const StarPop& star() const { return _star; }

  [[nodiscard]] static QRectF buttonRect(const QRectF& card, double sf);
  [[nodiscard]] static QRectF starBox(const QRectF& card, double sf);

  // At rest the card is drawn once into a picture, on whole device pixels, and then only
  // copied, so scrolling costs a copy per card; while it animates it is drawn afresh. The
  // picture goes when the grid that paints the card (see paint::DrawingFor) hides.
  void paint(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const;
  [[nodiscard]] bool isAnimating() const;
  // Draws the resting picture for a card of `size` ahead of its first paint; false when it
  // was ready already or the card animates.
  bool prepare(const QSizeF& size, qreal dpr, const ui::ResponsiveScale& scale) const;
  // The picture's pixels, for a card made next to draw into instead of new ones.
  [[nodiscard]] QImage takePicture();
  void adoptPicture(QImage picture);
  // How often the resting picture was drawn, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }
  [[nodiscard]] bool holdsPicture() const { return !_picture.image().isNull(); }
  [[nodiscard]] const QImage& picture() const { return _picture.image(); }
  // The bytes of its picture, drawn or lent to draw into.
  [[nodiscard]] qint64 pictureBytes() const { return _picture.bytes(); }

 private:
  // What the picture shows: its size, ratio and scale, the border's selection, the button's
  // colour and the server with its translated texts.
  struct PictureKey {
    double width;
    double height;
    qreal dpr;
    double scaleFactor;
    double selection;
    double buttonColour;
    size_t server;
    QString country;
    QString label;
    bool operator==(const PictureKey&) const = default;
  };
  [[nodiscard]] PictureKey _pictureKeyFor(const QSizeF& size, qreal dpr, const ui::ResponsiveScale& scale) const;
  // Where the picture lies in the card's drawing area (the card with kPictureMargin all round):
  // its top-left in whole logical pixels that are whole device pixels too, and its pixels.
  struct PictureFrame {
    QPoint origin;
    QSize pixels;
  };
  [[nodiscard]] static PictureFrame _pictureFrame(const QSizeF& size, qreal dpr, const ui::ResponsiveScale& scale);
  const QImage& _renderPicture(const QSizeF& size, qreal dpr, const ui::ResponsiveScale& scale) const;
  void _paintDirect(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const;
  // Everything but the chrome: flag, names, ping, star and button.
  void _paintFace(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const;

  servers::Server _server;
  bool _isSelected;
  bool _isConnected;
  anim::AnimationController _selection;
  StarPop _star;
  DesktopGridConnectButton _button;
  async::Subscription _a, _b;
  mutable paint::CachedPicture<PictureKey> _picture;
};

}  // namespace zelk::screens
