#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/screens/desktop/desktop_premium_tariff_widgets.h"
#include "app/screens/account/account_paint.h"
#include "app/screens/common/support_link_opener.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::screens {

class TariffCard;

struct PremiumTariffDesign {
  static constexpr double kMinTop = 83;
  static constexpr double kFrameLogoTop = 25;
  static constexpr double kFrameLogoHeight = 15.23 * 1.38;
  static constexpr double kLogoGap = 12;
  static constexpr double kBottom = 108 + 35;
  static constexpr double kBar = 108;
  static constexpr double kTitleSize = 30;
  static constexpr double kWideLeft = 50;  // windows at least 380 wide
  static constexpr double kNarrowLeft = 37;
  static constexpr double kWideRight = 30;
  static constexpr double kNarrowRight = 20;
  static constexpr double kTitleGap = 15;
  static constexpr double kSubtitleSize = 12.9455;
  static constexpr double kSubtitleLineHeight = 1.3131976362442548;
  static constexpr double kCardGap = 120;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static constexpr QRgb kFadeOut = 0x00737373;
  static constexpr QRgb kFadeIn = 0xFFD9D9D9;
  static constexpr double kFadeStart = 50;
  static constexpr double kFadeEnd = 60;
  static constexpr time::Duration kEntrance{900};
  static constexpr EntranceInterval kTitle{0.0, 0.4};
  static constexpr EntranceInterval kSubtitle{0.15, 0.55};
  static constexpr EntranceInterval kCardFade{0.25, 0.65};
  static constexpr EntranceInterval kCardRise{0.25, 0.75};
  static constexpr double kRise = 12;       // fixed pixels
  static constexpr double kCardRise_ = 20;  // fixed pixels
};

// The phone and tablet column of the tariff page, at scroll offset 0.
struct PremiumTariffLayout {
  double sf = 1;
  double top = 0;
  double left = 0;
  double titleWidth = 0;
  double subtitleWidth = 0;
  Qt::Alignment align = Qt::AlignLeft;
  double titleHeight = 0;  // filled in by the texts' layout
  double subtitleHeight = 0;
  [[nodiscard]] static PremiumTariffLayout compute(const ui::ResponsiveScale& scale, double areaWidth,
                                                   double topInset = 0);
};

// The phone and tablet column: it paints the texts and the card itself, so the whole column
// can fade out at its edges, and scrolls (clamped) when the window is too short for it.
class TariffColumn : public QWidget {
 public:
  TariffColumn(std::function<void()> onPressed, anim::FrameScheduler& scheduler);
  ~TariffColumn() override;

  [[nodiscard]] TariffCard* card() const { return _card.get(); }
  [[nodiscard]] const anim::AnimationController& entrance() const { return _entranceController; }
  [[nodiscard]] PremiumTariffLayout currentLayout() const;
  // The card's 319 x 417 box where it stands now (scroll and entrance included).
  [[nodiscard]] QRectF cardBox() const;
  [[nodiscard]] double scrollOffset() const { return _scroll; }
  [[nodiscard]] double maxScroll() const;
  void scrollTo(double offset);
  // How often the faded column was drawn, whole or where the card lies, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _pictureRenders; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void _paintContent(QPainter& painter);
  void _follow();
  // The title and subtitle drawn once per width and scale, with their heights.
  void _ensureTexts(const PremiumTariffLayout& l) const;
  [[nodiscard]] double _cardTop(const PremiumTariffLayout& l) const;
  // Where the card draws, with a margin for its rounding.
  [[nodiscard]] QRect _cardArea() const;
  // Brings the faded column up to date: whole when the size, the layout, the entrance or the
  // scroll changed, only the card's area when only the card moved.
  void _updatePicture();
  void _paintFaded(const QRect& area);

  std::unique_ptr<TariffCard> _card;
  anim::AnimationController _entranceController;
  async::Subscription _entranceTicks;
  double _scroll = 0;
  bool _started = false;
  mutable QString _textKey;
  mutable QImage _titleImage;
  mutable QImage _subtitleImage;
  mutable double _titleHeight = 0;
  mutable double _subtitleHeight = 0;
  // The column faded out at its edges, as the last frame drew it: frames where only the
  // background beneath moved copy it.
  QImage _picture;
  QString _pictureKey;
  QString _cardKey;
  int _pictureRenders = 0;
};

// The tariff page of the premium plan. On phones and tablets: a title and subtitle over the
// black and gold tariff card in a scrolling column that fades out under the logo and above
// the bar; on desktops the desktop tariff view, without frame. The start button runs
// onContinue; without one it opens the support chat.
class PremiumTariffScreen : public QWidget {
 public:
  PremiumTariffScreen(std::function<void()> onContinue, bool standalone, QWidget* parent = nullptr,
                      anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~PremiumTariffScreen() override;

  [[nodiscard]] DesktopPremiumTariffLayout* desktop() const { return _desktop; }
  [[nodiscard]] TariffCard* card() const;
  [[nodiscard]] QWidget* column() const { return _column; }
  [[nodiscard]] ui::StatusScreenShell* shell() const { return _shell; }
  [[nodiscard]] const SupportLinkOpener& supportLink() const { return _support; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _build();
  void _press();

  std::function<void()> _onContinue;
  bool _standalone;
  anim::FrameScheduler& _scheduler;
  std::optional<bool> _desktopMode;
  QPointer<DesktopPremiumTariffLayout> _desktop;
  QPointer<QWidget> _column;
  QPointer<ui::StatusScreenShell> _shell;
  SupportLinkOpener _support;
};

}  // namespace zelk::screens
