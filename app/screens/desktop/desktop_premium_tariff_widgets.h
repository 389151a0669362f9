#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/common/support_link_opener.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace zelk::screens {

struct DesktopTariffDesign {
  static constexpr double kTitleTop = 132;
  static constexpr double kTitleSize = 125;
  static constexpr QPointF kTitleFrom{-1.11, -0.03};
  static constexpr QPointF kTitleTo{1.25, 0.03};
  static constexpr double kCardLeft = 260;
  static constexpr double kCardTop = 214;
  static constexpr double kCardWidth = 840;
  static constexpr double kCardHeight = 310;
  static constexpr double kCardRadius = 35;
  static constexpr double kCardShadow = 11;
  static constexpr double kCardBlur = 15.4;
  static constexpr QRgb kCardFill = 0x26000000;
  static constexpr double kBorderWidth = 0.65;
  static constexpr double kContentLeft = 60;
  static constexpr double kHeadingTop = 42;
  static constexpr double kHeadingSize = 42;
  static constexpr double kDescriptionTop = 113;
  static constexpr double kDescriptionSize = 18.12;
  static constexpr double kPurchaseDescriptionWidth = 531;
  static constexpr double kActiveDescriptionWidth = 603;
  static constexpr double kPriceTop = 212;
  static constexpr double kPerMonthLeft = 256;
  static constexpr double kPerMonthTop = 235;
  static constexpr double kDaysLeft = 196;
  static constexpr double kButtonLeft = 569;
  static constexpr double kButtonTop = 211;
  static constexpr double kButtonWidth = 219;
  static constexpr double kButtonHeight = 54.75;
  static constexpr double kButtonRadius = 49.3;
  static constexpr double kButtonLabelSize = 18.2;
  static constexpr double kHeaderLeft = 148;
  static constexpr double kHeaderTop = 619;
  static constexpr double kHeaderSize = 32;
  static constexpr QRgb kHeaderColor = 0xFFC1C1C1;
  static constexpr double kInfoDiameter = 41;
  static constexpr double kInfoRight = 130;
  static constexpr double kInfoGlyph = 24;
  static constexpr double kColumns[3] = {148, 550, 924};
  static constexpr double kRows[3] = {694, 734.25, 774.5};
  static constexpr double kCheck = 18;
  static constexpr double kCheckGap = 35;
  static constexpr double kFeatureSize = 18.07;
  static constexpr QRgb kGold = 0xFFFFCC63;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  // The remaining days are a fixed text: nothing here knows a subscription's end.
  static inline const QString kDays = QStringLiteral("12");
  static constexpr time::Duration kPress{900};
};

// Where the desktop tariff view's parts stand, in its own coordinates.
struct DesktopTariffLayout {
  double sf = 1;
  double titleTop = 0;
  QRectF card;
  QRectF button;  // in the view's coordinates
  QPointF header;
  QRectF info;
  QPointF cell(int row, int column) const;
  std::array<double, 3> columns{};
  std::array<double, 3> rows{};
  [[nodiscard]] static DesktopTariffLayout compute(const ui::ResponsiveScale& scale, const QSizeF& area);
};

// The white call-to-action button of the desktop tariff card: every tap plays the 900 ms
// bounce and runs onPressed at once.
class DesktopCtaButton : public QWidget {
 public:
  DesktopCtaButton(QString label, std::function<void()> onPressed, QWidget* parent = nullptr,
                   anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setLabel(const QString& label);
  void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }
  [[nodiscard]] const QString& label() const { return _label; }
  [[nodiscard]] double pressScale() const;
  [[nodiscard]] const anim::AnimationController& controller() const { return _controller; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct LabelKey {
    QString label;
    double sf = 0;
    double width = 0;
    qreal dpr = 0;
    int dpi = 0;
    bool operator==(const LabelKey&) const = default;
  };
  // The label laid out for `sf`, `width` and `device`, kept while they and the label stay.
  const ui::TextBlock& _text(double sf, double width, const QPaintDevice* device);

  QString _label;
  std::function<void()> _onPressed;
  anim::AnimationController _controller;
  anim::TweenSequence _scaleAnim;
  async::Subscription _repaint;
  bool _pressed = false;
  std::optional<ui::TextBlock> _laidOut;
  LabelKey _laidOutFor;
};

// What the tariff page shows on desktops: a very large fading title, a frosted card with the
// offer (the monthly price and a subscribe button) or the active view (remaining days and a
// renew button), and the plan's advantages in a grid of at most three by three. Subscribing
// opens the support chat, where a subscription is arranged; nothing is paid here, so the card
// never claims an active subscription on its own.
class DesktopPremiumTariffLayout : public QWidget {
 public:
  explicit DesktopPremiumTariffLayout(QWidget* parent = nullptr,
                                      anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] bool isActive() const { return _active; }
  // The active view; the renew button leaves it. No control of this view enters it.
  void setActive(bool active);
  [[nodiscard]] DesktopTariffLayout currentLayout() const;
  [[nodiscard]] const QString& price() const { return _price; }
  [[nodiscard]] const QStringList& features() const { return _features; }
  [[nodiscard]] const SupportLinkOpener& supportLink() const { return _support; }
  [[nodiscard]] DesktopCtaButton* button() const { return _button; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _relayout();
  void _paintTitle(QPainter& painter, const DesktopTariffLayout& l);
  void _paintCard(QPainter& painter, const DesktopTariffLayout& l);
  void _paintPage(QPainter& painter);

  bool _active = false;
  bool _attached = false;
  QString _price;
  QStringList _features;
  DesktopCtaButton* _button = nullptr;
  SupportLinkOpener _support;
  QImage _title;
  QImage _blurredTitle;
  QPointF _titleAt;
  QString _titleKey;
  // What the page shows besides its size and ratio.
  struct PageKey {
    QString locale;
    bool active;
    QString price;
    QStringList features;
    bool operator==(const PageKey&) const = default;
  };
  paint::CachedPicture<PageKey> _picture;
};

}  // namespace zelk::screens
