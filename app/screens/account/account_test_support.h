#pragma once
// Test support for the account screens: a window with a navigator on a virtual clock, the
// plan holder and the shell's navigator the screens look up, and the pictures they leave.

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_fonts.h"
#include "testing/support/moving_backdrop.h"
#include "app/core/widgets/reference_images.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/i18n/translator.h"
#include "foundation/time/clock.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/value_notifier.h"
#include "foundation/view/view_test_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace zelk::screens::test {

using namespace std::chrono_literals;

inline void loadTranslations() {
  static const bool loaded = [] {
    i18n::Translator::instance().load(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/assets/translations");
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    ui::ZelkFonts::registerFonts();
    ui::ZelkFonts::applyThemeFamily();
    return true;
  }();
  (void)loaded;
}

inline const QSize kPhone{393, 852};
inline const QSize kTablet{834, 1194};
inline const QSize kDesktop{1440, 900};

// The plans and features the application's source gives.
inline QList<plans::SubscriptionPlan> standardPlans() {
  return {{"yearly", QString::fromUtf8("Годовая"), "349 RUB", QString::fromUtf8("/месяц"),
           QString::fromUtf8("3830 RUB в год"), QString::fromUtf8("Экономия 25%"), true},
          {"monthly", QString::fromUtf8("Ежемесячно"), "250 RUB", QString::fromUtf8("/месяц"),
           QString::fromUtf8("4788 RUB в год"), std::nullopt, false}};
}

// A plan source the test fills; it answers at once.
class FixedPlans final : public plans::SubscriptionRepository {
 public:
  QCoro::Task<QList<plans::SubscriptionPlan>> fetchPlans() override { co_return planList; }
  QCoro::Task<QStringList> fetchFeatures() override { co_return features; }

  QList<plans::SubscriptionPlan> planList = standardPlans();
  QStringList features;
};

// Collects the links the screens hand to the system, instead of opening them.
class LinkCatcher : public QObject {
  Q_OBJECT

 public:
  LinkCatcher() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("tg"), this, "open");
  }
  ~LinkCatcher() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("tg"));
  }
  QList<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened.append(url); }
};

// A window holding a navigator whose first page is a plain base page; screens are pushed on
// it as routes would be. Time is virtual: run() moves it on.
class Host {
 public:
  explicit Host(QSize size = kPhone) {
    loadTranslations();
    window.setObjectName(QStringLiteral("test_window"));
    window.resize(size);
    repository = std::make_shared<FixedPlans>();
    view::Provider<plans::SubscriptionBloc>::create(&window, [this] {
      auto bloc = std::make_shared<plans::SubscriptionBloc>(repository);
      bloc->add(plans::LoadPlans{});
      bloc->add(plans::LoadFeatures{});
      return bloc;
    });
    navigator = new view::Navigator(&window, scheduler);
    navigator->resize(size);
    base = new QWidget;
    base->setObjectName(QStringLiteral("base_page"));
    auto ignored = navigator->push(base, view::Transition::none());
    window.show();
    flush();
  }
  ~Host() {
    view::disposeProviders(&window);
    delete navigator;
    view::testing::flush();
  }

  void resize(QSize size) {
    window.resize(size);
    navigator->resize(size);
    flush();
  }
  void setRoutes(view::RouteTable routes) { navigator->setRoutes(std::move(routes)); }
  // Pushes a page without a transition, as a route page stands once in place.
  void push(QWidget* page) {
    auto ignored = navigator->push(page, view::Transition::none());
    flush();
  }
  // Moves time on in steps of at most `step`, painting between steps.
  void run(std::chrono::milliseconds by, std::chrono::milliseconds step = 100ms) {
    for (auto left = by; left > 0ms; left -= step) {
      clock.advance(std::min(left, step));
      QCoreApplication::processEvents();
    }
    flush();
  }
  static void flush() { view::testing::flush(); }
  // Lays `page` (a screen without its frame) over a stand-in for the moving background on the
  // base page, both filling it, and shows them.
  ui::testing::MovingBackdrop* showOverBackdrop(QWidget* page) const {
    auto* backdrop = new ui::testing::MovingBackdrop(base);
    backdrop->setGeometry(base->rect());
    page->setParent(backdrop);
    page->setGeometry(backdrop->rect());
    page->show();
    backdrop->show();
    return backdrop;
  }

  [[nodiscard]] QWidget* top() const { return navigator->top(); }
  [[nodiscard]] std::shared_ptr<plans::SubscriptionBloc> plans() const {
    return view::Provider<plans::SubscriptionBloc>::of(&window);
  }

  time::VirtualClock clock;
  time::ScopedGlobalClock globalClock{clock};
  anim::FrameScheduler scheduler{&clock};
  std::shared_ptr<FixedPlans> repository;
  QWidget window;
  view::Navigator* navigator = nullptr;
  QWidget* base = nullptr;
};

// A stand-in for the shell's navigator above a widget: records desktop pops and tab taps.
struct ShellStandIn {
  explicit ShellStandIn(QWidget* owner, int tab = app::MainShellNavigator::kProfileTab) {
    index = std::make_shared<view::ValueNotifier<int>>(tab);
    app::MainShellNavigator::Operations ops;
    ops.onNavTap = [this](int i) {
      taps.append(i);
      index->setValue(i);
    };
    ops.pushDesktopPage = [this](view::WidgetBuilder) { ++pushes; };
    ops.popDesktopPage = [this](const QWidget*) {
      ++pops;
      return true;
    };
    navigator = std::make_shared<app::MainShellNavigator>(ops, index);
    view::Provider<app::MainShellNavigator>::value(owner, navigator);
  }
  std::shared_ptr<view::ValueNotifier<int>> index;
  std::shared_ptr<app::MainShellNavigator> navigator;
  QList<int> taps;
  int pushes = 0;
  int pops = 0;
};

inline QImage grab(QWidget* widget) {
  QImage image(widget->size() * widget->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(widget->devicePixelRatioF());
  image.fill(QColor::fromRgba(0xFF040404));
  widget->render(&image);
  return image;
}

// A click in the middle of a widget, through the window as a user's would be.
inline void click(QWidget* target) {
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
  view::testing::flush();
}

}  // namespace zelk::screens::test
