// Instructions a frame of the desktop settings cards and of the tariff page over the moving
// background, for callgrind (e.g. `QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind
// settings_frame_probe cards 100`, once with 0 frames and once with 100: the difference over
// 100 is a frame). Each frame repaints the whole window, as a step of the background does:
// the background's write, every widget's paint and Qt's walk over them.
#include "app/core/theme/zelk_fonts.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/screens/desktop/desktop_premium_tariff_widgets.h"
#include "app/screens/desktop/desktop_settings_widgets.h"
#include "app/screens/settings/settings_screen.h"
#include "foundation/i18n/translator.h"
#include "foundation/view/provider.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelk;
  QApplication app(argc, argv);
  i18n::Translator::instance().load(QStringLiteral(ZELK_SOURCE_ROOT "/assets/translations"));
  ui::ZelkFonts::registerFonts();
  ui::ZelkFonts::applyThemeFamily();
  const QString page = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cards");
  const int frames = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100;

  QWidget window;
  window.resize(1440, 900);
  view::Provider<plans::SubscriptionBloc>::create(&window, [] {
    auto bloc = std::make_shared<plans::SubscriptionBloc>(std::make_shared<plans::MockSubscriptionRepository>());
    bloc->add(plans::LoadPlans{});
    bloc->add(plans::LoadFeatures{});
    return bloc;
  });
  auto* content = new QWidget;
  content->setAttribute(Qt::WA_NoSystemBackground);
  auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop(), content, &window);
  background->setGeometry(window.rect());
  const ui::ResponsiveScale scale(1440, 900);
  if (page == QLatin1String("tariff")) {
    auto* tariff = new screens::DesktopPremiumTariffLayout(content);
    tariff->setGeometry(QRect(0, 0, 1440, 900));
  } else {
    // The settings tab's three cards where its desktop layout puts them.
    using D = screens::SettingsDesign;
    const QPointF places[] = {D::kAntiBlockingAt, D::kKillSwitchAt, D::kAboutAt};
    for (int i = 0; i < 3; ++i) {
      auto* card = new screens::DesktopSettingCard(
          scale, QStringLiteral("Kill Switch"), QStringLiteral("Blocks the internet while the VPN is off"), i == 0,
          [](bool) {}, i < 2, content);
      card->placeBoxAt((places[i] * scale.scaleFactor()).toPoint());
      card->setBackdropSource(background);
    }
  }
  window.show();
  spin(1500);  // shown, every picture kept
  for (int i = 0; i < frames; ++i) {
    background->update();
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
  }
  std::printf("%s: %d frames\n", qPrintable(page), frames);
  view::disposeProviders(&window);
  return 0;
}
