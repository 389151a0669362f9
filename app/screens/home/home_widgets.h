#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/text/tabular_text.h"
#include "app/features/servers/server.h"
#include "app/shared/utils/monotonic_instant.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/time/clock.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zelk::screens {

struct HomeWidgetsDesign {
  static constexpr QRgb kPillFill = 0x80000000;
  static constexpr QRgb kPillBorder = 0x1AFFFFFF;
  // Location selector: phone and tablet, then desktop (design units).
  static constexpr double kSelectorWidth[2] = {178, 275};
  static constexpr double kSelectorHeight[2] = {48.55, 75};
  static constexpr double kSelectorRadius[2] = {24.275, 54.4};
  static constexpr double kSelectorPadding = 16;
  static constexpr double kSelectorGap = 10;
  static constexpr double kGlobe[2] = {20, 28.8};
  static constexpr double kFlagWidth[2] = {16.64, 21.63};
  static constexpr double kFlagHeight[2] = {12.48, 16.22};
  static constexpr double kFlagRadius[2] = {1.3, 1.69};
  static constexpr double kSelectorLabel[2] = {12, 20};
  // The flag colours glowing behind the selected server.
  static constexpr double kGlowWidth = 130;
  static constexpr double kGlowHeight = 90;
  static constexpr double kGlowRadius = 45;
  static constexpr double kGlowAlpha = 0.34;
  static constexpr double kGlowSigma = 19.5;
  static constexpr double kGlowLeft = -65;
  static constexpr double kGlowTop = 17.55;
  static constexpr double kGlowStep = 18;
  // Latency pill.
  static constexpr double kPingWidth[2] = {48.1, 74};
  static constexpr double kPingHeight[2] = {48.1, 75};
  static constexpr double kPingRadius[2] = {24.375, 54.4};
  static constexpr double kPingValue[2] = {12, 18};
  static constexpr double kPingUnit[2] = {9, 14};
  static constexpr double kPingGap = 2;
  static constexpr QRgb kPingUnitColor = 0xFF8A8A8A;
  // IP row.
  static constexpr QRgb kIpColor = 0xFF4F4F4F;
  static constexpr const char* kShieldAsset = "assets/icons/shield_small.svg";
  static constexpr double kShieldWidth = 13;
  static constexpr double kShieldHeight = 13.6;
  static constexpr double kIpGap = 4;
  static constexpr double kIpText = 13;
  static constexpr double kIpLineHeight = 17.0 / 13;
  // Timer.
  static constexpr QRgb kTimerColor = 0xFFC1C1C1;
  static constexpr double kTimerText = 65;
  static constexpr double kTimerSpacing = -0.05;  // times the text size
  static constexpr double kTimerLineHeight = 84.0 / 65;
  static constexpr time::Duration kTimerTick{1000};
};

// Shared by the row's views: the entrance's or fade-in's opacity.
// Each keeps its shapes as a picture: frames where only the background beneath moved
// copy it. Text that does not stand on something opaque is drawn straight onto the window
// at every frame (from a kept layout): blended onto a transparent picture its edges would
// come out lighter than Qt draws them onto the window.
class FadingView : public QWidget {
 public:
  using QWidget::QWidget;
  void setFade(double opacity);
  [[nodiscard]] double fade() const { return _fade; }
  // How often the view's picture has been drawn afresh, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) final;
  // Everything the picture depends on besides the size, the ratio and the fade: compared, not
  // formatted, at every frame.
  struct PictureKey {
    double scaleFactor = 0;
    int form = 0;
    QString text;
    bool operator==(const PictureKey&) const = default;
  };
  // None when the view keeps no picture.
  [[nodiscard]] virtual std::optional<PictureKey> pictureKey() const = 0;
  // The picture's drawing, and what is drawn over it at every frame.
  virtual void paintContent(QPainter& painter) = 0;
  virtual void paintText(QPainter&) {}

  double _fade = 1.0;

 private:
  struct FadedKey {
    double fade;
    PictureKey content;
    bool operator==(const FadedKey&) const = default;
  };
  paint::CachedPicture<FadedKey> _picture;
};

// The pill that shows the selected server (or the prompt to pick one) and opens the list.
class LocationSelector : public FadingView {
 public:
  LocationSelector(const ui::ResponsiveScale& scale, std::function<void()> onTap, QWidget* parent = nullptr);
  void configure(const ui::ResponsiveScale& scale, const std::optional<servers::Server>& selected);
  [[nodiscard]] QString label() const;
  [[nodiscard]] const std::optional<servers::Server>& server() const { return _server; }

 protected:
  [[nodiscard]] std::optional<PictureKey> pictureKey() const override;
  void paintContent(QPainter& painter) override;

 private:
  [[nodiscard]] QImage _glowImage();

  ui::ResponsiveScale _scale;
  std::optional<servers::Server> _server;
  std::function<void()> _onTap;
  QImage _glow;
  QString _glowKey;
  bool _pressed = false;
};

// The latency of the selected server, "..." without one. Takes no input.
class PingButton : public FadingView {
 public:
  explicit PingButton(const ui::ResponsiveScale& scale, QWidget* parent = nullptr);
  void configure(const ui::ResponsiveScale& scale, const std::optional<servers::Server>& selected);
  [[nodiscard]] QString valueText() const;

 protected:
  [[nodiscard]] std::optional<PictureKey> pictureKey() const override;
  void paintContent(QPainter& painter) override;
  void paintText(QPainter& painter) override;

 private:
  ui::ResponsiveScale _scale;
  std::optional<servers::Server> _server;
  // The two lines as last laid out, and what they were laid out from.
  struct LinesKey {
    double scaleFactor;
    int form;
    QString value;
    QString unit;
    bool operator==(const LinesKey&) const = default;
  };
  std::optional<ui::TextBlock> _value;
  std::optional<ui::TextBlock> _unit;
  std::optional<LinesKey> _linesKey;
};

// "IP: " and the address, behind a small shield.
class IpRow : public FadingView {
 public:
  IpRow(QString address, const ui::ResponsiveScale& scale, QWidget* parent = nullptr);
  void configure(const QString& address, const ui::ResponsiveScale& scale);
  [[nodiscard]] QString text() const { return QStringLiteral("IP: ") + _address; }

 protected:
  [[nodiscard]] std::optional<PictureKey> pictureKey() const override { return std::nullopt; }
  void paintContent(QPainter&) override {}
  void paintText(QPainter& painter) override;

 private:
  void _applySize();

  QString _address;
  ui::ResponsiveScale _scale;
  struct LineKey {
    double scaleFactor;
    int width;
    QString text;
    bool operator==(const LineKey&) const = default;
  };
  std::optional<ui::TextBlock> _line;
  std::optional<LineKey> _lineKey;
};

// HH:MM:SS since the connection began, on the monotonic clock, once a second while shown.
class ConnectionTimer : public QWidget {
 public:
  ConnectionTimer(shared::MonotonicInstant connectedSince, const ui::ResponsiveScale& scale, QWidget* parent = nullptr,
                  time::Clock& clock = time::Clock::global());
  // The same instant keeps counting; another restarts the count from it.
  void configure(shared::MonotonicInstant connectedSince, const ui::ResponsiveScale& scale);

  [[nodiscard]] shared::MonotonicInstant connectedSince() const { return _since; }
  [[nodiscard]] time::Duration elapsed() const { return _elapsed; }
  [[nodiscard]] QString text() const;
  [[nodiscard]] bool isTicking() const { return _timer.isActive(); }
  // The text's line: as wide as its tabular digits, centred in the widget.
  [[nodiscard]] double textWidth() const;
  // How often the shown second has been drawn afresh, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }
  // The pixels of the kept picture that its digits cover (device pixels of the widget), as
  // last drawn; the frames lay nothing beyond them.
  [[nodiscard]] QRect inkedPixels() const { return _inked; }
  [[nodiscard]] const QImage& picture() const { return _picture.image(); }
  // How many characters have been filled on their own, for tests and figures.
  [[nodiscard]] int characterFills() const { return _characterFills; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _tick();
  [[nodiscard]] const ui::TabularText& _line() const;
  // The line drawn into the picture one character at a time from the characters' own pictures;
  // false (nothing drawn) where the painter is not on whole pixels of a raster image.
  bool _paintCharacters(QPainter& painter, const ui::TabularText& line, const QPointF& topLeft);

  shared::MonotonicInstant _since;
  ui::ResponsiveScale _scale;
  time::Clock& _clock;
  time::Duration _elapsed{0};
  time::TimerHandle _timer;
  // The shown second as last drawn. Its digits are too large for Qt's glyph cache and are
  // filled as outlines at every frame, which the picture spares while only the background
  // beneath moves (outlines blend onto a picture as onto the window).
  struct PictureKey {
    double size;
    QString text;
    bool operator==(const PictureKey&) const = default;
  };
  paint::CachedPicture<PictureKey> _picture;
  // The picture spans the window's width for a line of a few hundred pixels: the frames lay only
  // the box its digits cover, found once per second drawn.
  QRect _inked;
  int _inkedRenders = -1;
  // Each character of the second last drawn, filled on its own where it stands in the picture:
  // a new second fills only the characters that changed (mostly the last digit) and lays the
  // others' pictures, which leaves what filling them over the picture leaves.
  struct Character {
    QChar character;
    QPointF origin;
    QFont font;
    QPoint at;
    QImage picture;
  };
  std::vector<Character> _characters;
  int _characterFills = 0;
  mutable std::optional<ui::TabularText> _cached;
  mutable QString _cachedText;
  mutable double _cachedSize = 0;
};

}  // namespace zelk::screens
