#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/account/account_paint.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zelk::ui {
class StatusActionButton;
class StatusScreenShell;
}  // namespace zelk::ui

namespace zelk::screens {

class DesktopStatusButton;

struct StatusTextDesign {
  QString key;
  QStringList args;
  double phoneTop = 0;
  double tabletTop = 0;
  double box = 0;  // design width of a box the lines are centred in; 0: the text's own width
  EntranceInterval entrance;
};

struct StatusButtonDesign {
  QString key;
  bool isDark = false;
  double phoneTop = 0;
  double tabletTop = 0;
  std::optional<double> fontSize;
  std::optional<int> fontWeight;
  EntranceInterval entrance;
};

// The desktop layout of a status screen: no frame, no visible entrance.
struct StatusDesktopDesign {
  QString subtitleKey;
  bool subtitleBoxed = true;
  double iconHeight = 155.4;
  // A row of a light and a dark button; with both empty, the single plain button of `plainKey`.
  QString lightKey;
  QString darkKey;
  QString plainKey;
};

struct StatusScreenDesign {
  QString name;  // the object name: the class name
  QString picture;
  double anchor = 0;  // the icon's top on the 852-high phone canvas
  EntranceInterval icon;
  StatusTextDesign title;
  StatusTextDesign subtitle;
  std::vector<StatusButtonDesign> buttons;
  std::optional<StatusDesktopDesign> desktop;  // none: the phone formulas on desktops too
};

struct StatusDesign {
  static constexpr double kRise = 12;  // logical pixels, not scaled
  static constexpr time::Duration kEntrance{900};
  static constexpr double kTabletIconTop = 204;
  static constexpr double kPhoneCanvasHeight = 852;
  static constexpr double kTabletFactor = 1.8;
  static constexpr double kIcon = 96;
  static constexpr double kPicture = 72;
  static constexpr double kTitleSize = 20;
  static constexpr double kSubtitleSize = 12.9455;
  static constexpr double kTextLineHeight = 1.3;
  static constexpr QRgb kSubtitleColor = 0xFF6B6B6B;
  // Desktop, in sf and vh.
  static constexpr double kDesktopIconTop = 217;
  static constexpr double kDesktopIconWidth = 157.5;
  static constexpr double kDesktopPicture = 151.2;
  static constexpr double kDesktopTitleTop = 403;
  static constexpr double kDesktopTitleSize = 42;
  static constexpr double kDesktopTitleLineHeight = 1.2857142857142858;
  static constexpr double kDesktopSubtitleTop = 460;
  static constexpr double kDesktopSubtitleSize = 27.1855;
  static constexpr double kDesktopSubtitleLineHeight = 1.2874510308804326;
  static constexpr double kDesktopSubtitleBox = 627;
  static constexpr double kDesktopButtonsTop = 601;
  static constexpr double kDesktopButtonWidth = 404.88;
  static constexpr double kDesktopButtonHeight = 82.32;
  static constexpr double kDesktopButtonRadius = 59.4;
  static constexpr double kDesktopButtonFont = 21.7484;
  static constexpr double kDesktopButtonGap = 33.76;
  static constexpr double kDesktopPlainShadow = 18.564;
};

// Where every element of a status screen stands, in the screen's own coordinates.
struct StatusLayout {
  bool desktop = false;
  bool tablet = false;
  double delta = 0;
  QRectF icon;
  double picture = 0;
  double titleTop = 0;
  double subtitleTop = 0;
  double titleWidth = 0;  // the box, or the width the text wraps at
  double subtitleWidth = 0;
  bool titleBoxed = false;
  bool subtitleBoxed = false;
  ui::TextStyle titleStyle;
  ui::TextStyle subtitleStyle;
  // Phone and tablet: the boxes its buttons are laid out in. Desktop: light and dark, or the plain one.
  std::vector<QRectF> buttons;
  double buttonRadius = 0;  // desktop
  double buttonFont = 0;    // desktop

  // cs(x): x sf on phones and desktops, 1.8 x on the 1194-high tablet canvas.
  double sf = 1;
  double height = 0;
  [[nodiscard]] double cs(double x) const;
  // adaptive(phone, tablet) + delta.
  [[nodiscard]] double top(double phone, double tablet) const;
};

// The frame and the life of the five status screens: a large faded icon, a title, a short
// text and one or two buttons, entering in a staggered fade-and-rise once after the first
// frame. On phones and tablets the page stands in the status frame; on desktops it shows its
// desktop layout without frame (the subscription-active screen keeps the phone layout).
//
// Phone and tablet buttons close the page's route; desktop buttons close the shell's desktop
// page, or the route when no shell is above the page.
class StatusScreenBase : public QWidget {
 public:
  StatusScreenBase(StatusScreenDesign look, bool framed, QWidget* parent, anim::FrameScheduler& scheduler);
  ~StatusScreenBase() override;

  [[nodiscard]] static StatusLayout computeLayout(const StatusScreenDesign& look, const ui::ResponsiveScale& scale,
                                                  double areaWidth);

  [[nodiscard]] const StatusScreenDesign& look() const { return _look; }
  [[nodiscard]] StatusLayout currentLayout() const;
  [[nodiscard]] const anim::AnimationController& entrance() const { return _entranceController; }
  [[nodiscard]] ui::StatusScreenShell* shell() const { return _shell; }
  [[nodiscard]] QWidget* content() const { return _content; }

 protected:
  // What a phone or tablet button does; the default closes the page's route.
  virtual void onButton(int index);
  // Layers between the texts and the buttons, painted in the content's coordinates.
  virtual void paintExtra(QPainter& painter, const StatusLayout& layout, double t);

  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class StatusContent;
  void _relayout();
  void _applyEntrance();
  void _paintContent(QPainter& painter);
  void _popDesktop();
  [[nodiscard]] bool _isFramed(const ui::ResponsiveScale& scale) const;

  StatusScreenDesign _look;
  bool _framed;
  anim::FrameScheduler& _scheduler;
  anim::AnimationController _entranceController;
  async::Subscription _entranceTicks;
  QWidget* _content = nullptr;
  ui::StatusScreenShell* _shell = nullptr;
  QWidget* _slot = nullptr;
  std::vector<ui::StatusActionButton*> _buttons;
  std::vector<DesktopStatusButton*> _desktopButtons;
  bool _entranceScheduled = false;
};

}  // namespace zelk::screens
