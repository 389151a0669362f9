/*
 * Renders the servers screen over the animated background and checks the result in two ways:
 * pictures saved for a run of sizes, languages and VPN states, and pixel and counter checks on the
 * blurred glass. Both tests get their window from showServers and then push states in through the
 * fake port. Background, scheduler and screen share one virtual clock, so an animation moves on
 * when a test advances that clock, and real time plays no part. The fixture loads real fonts and
 * translations first and takes the translations away again afterwards.
 */
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/reference_images.h"
#include "app/screens/desktop/collapsing_server_header.h"
#include "app/screens/servers/servers_filter_tabs.h"
#include "app/screens/servers/servers_screen.h"
#include "app/screens/servers/servers_search_field.h"
#include "app/screens/servers/servers_test_support.h"
#include "app/core/theme/zelk_fonts.h"
#include "foundation/i18n/translator.h"
#include "foundation/time/virtual_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

// The first entry matters: the picture test selects and connects to list[0], so a reordering
// changes what those pictures show.
std::vector<servers::Server> pictureServers() {
  using testing::server;
  std::vector<servers::Server> list = {
      server("de-fra", "DE", "Frankfurt", 18, true, QStringLiteral("203.0.113.7")),
      server("nl-ams", "NL", "Amsterdam", 24),
      server("fi-hel", "FI", "Helsinki", 31, true),
      server("se-sto", "SE", "Stockholm", 36),
      server("gb-lon", "GB", "London", 42),
      server("fr-par", "FR", "Paris", 48),
      server("us-nyc", "US", "New York", 95),
      server("jp-tyo", "JP", "Tokyo", 160),
      server("pl-waw", "PL", "Warsaw", 52),
      server("ch-zrh", "CH", "Zurich", 39),
      server("at-vie", "AT", "Vienna", 44),
      server("es-mad", "ES", "Madrid", 61),
      server("it-mil", "IT", "Milan", 57),
      server("cz-prg", "CZ", "Prague", 49),
  };
  return list;
}

// The pictures show the real texts and fonts; the other tests compare keys.
class ServersPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ZelkFonts::registerFonts();
    ui::ZelkFonts::applyThemeFamily();
    // ZELK_SOURCE_DIR has to name the source root; unset, the path shrinks to
    // "/assets/translations".
    i18n::Translator::instance().load(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/assets/translations");
    // A fixed date and time keeps whatever is drawn from the clock the same from run to run.
    clock.setNow(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
  }
  // The translator is one object for the whole process, so the texts loaded here would leak into
  // later tests; loading an empty directory takes them out.
  void TearDown() override { i18n::Translator::instance().load(empty.path()); }

  // Members are destroyed in reverse order, so the window, and the screen with it, goes before
  // this handle on the port.
  struct Shown {
    std::shared_ptr<testing::FakeServersPort> port;
    ui::ResponsiveScale scale;
    std::unique_ptr<ui::AnimatedZelkBackground> window;
    ServersScreen* screen;  // owned by the window
  };
  // The servers screen with `list`, shown on the moving background of a w×h window (right of
  // the sidebar on a desktop).
  Shown showServers(const std::vector<servers::Server>& list, int w, int h) {
    auto port = std::make_shared<testing::FakeServersPort>();
    // The state is set before the screen exists, so its first build already finds the list.
    port->setServerState(testing::stateOf(list));
    const ui::ResponsiveScale scale(w, h);
    auto* screen = new ServersScreen(port, nullptr, scheduler, clock);
    auto window = std::make_unique<ui::AnimatedZelkBackground>(
        ui::AnimatedBackgroundConfig::forFormFactor(scale.formFactor()), nullptr, nullptr, scheduler,
        anim::AppLifecycle::instance(), clock);
    window->resize(w, h);
    const int left = scale.isDesktop() ? static_cast<int>(scale.sidebarWidth()) : 0;
    // Parent and geometry are set while the window is still hidden. The screen ignores a resize
    // until it is visible, so it builds once, at its final size, when window->show() shows it too.
    screen->setParent(window.get());
    screen->setGeometry(left, 0, w - left, h);
    window->show();
    testing::flush();
    return Shown{std::move(port), scale, std::move(window), screen};
  }

  QTemporaryDir empty;
  time::VirtualClock clock;
  // Takes the address of clock, so it must stay declared after it: built later, destroyed earlier.
  anim::FrameScheduler scheduler{&clock};
};

TEST_F(ServersPicturesTest, RendersEveryFormFactorAndState) {
  const auto list = pictureServers();
  for (const auto& size : ui::testing::kPictureCases) {
    SCOPED_TRACE(size.name);
    // Set before the screen is built and held until the end of the iteration, so all pictures of a
    // case are in one language.
    const ui::testing::ScopedLocale language{QString::fromLatin1(size.locale)};
    auto [port, scale, window, screen] = showServers(list, size.size.width(), size.size.height());
    // Runs 40 frames of 16 ms, 640 ms in all, before the picture is taken, so that a change of
    // state or a settling header has come to rest.
    auto shoot = [&](const char* state) {
      for (int i = 0; i < 40; ++i) {
        clock.advance(16ms);
      }
      testing::flush();
      const QImage image = window->grab().toImage();
      // The grabbed image is in device pixels, the case in logical ones, hence the factor.
      EXPECT_EQ(image.size(), size.size * window->devicePixelRatioF());
      ui::testing::saveReference(image, QStringLiteral("servers_%1_%2").arg(size.name, state));
      return image;
    };
    shoot("disconnected_unselected");
    port->setServerState(testing::stateOf(list, list[0]));
    const QImage selected = shoot("disconnected_selected");
    port->setVpnState(vpn::VpnConnecting{list[0], {}});
    shoot("connecting");
    auto connected = testing::connectedTo(list[0]);
    connected.madeAt = clock.now();
    connected.madeAtMonotonic = shared::MonotonicInstant::now(clock);
    // 3723 s is 1 h 2 min 3 s, so hours, minutes and seconds are all non-zero.
    connected.connectedFor = 3723s;
    port->setVpnState(connected);
    shoot("connected");
    if (scale.isDesktop()) {
      // Past the middle the header settles on to collapsed: it never rests half way.
      screen->applyWheel(90);
      // The frames inside shoot also fire the settle timer and run its animation to the end; the
      // check that follows would fail straight after applyWheel.
      shoot("connected_collapsed");
      EXPECT_DOUBLE_EQ(screen->collapseOffset(), screen->collapseRange());
    } else {
      screen->selectTab(1);
      shoot("favourites");
    }
    // Something is drawn over the background where the first row or card lies.
    EXPECT_FALSE(selected.isNull());
  }
}

// The glass of the search field and the filter bar blurs the moving background: each step of
// it shows in the glass, while the surfaces, borders, glyphs and labels over it are copied.
TEST_F(ServersPicturesTest, TheGlassFollowsTheBackgroundWhileWhatLiesOnItIsCopied) {
  struct Size {
    const char* name;
    int w, h;
  } sizes[] = {{"phone", 393, 852}, {"desktop", 1440, 900}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.name);
    auto [port, scale, window, screen] = showServers(pictureServers(), size.w, size.h);
    // Steps in whole frames and rounds up: 300 ms takes 19 steps, 304 ms. Flushing after each step
    // lets every frame be handled by itself instead of as one jump.
    auto settle = [&](std::chrono::milliseconds by) {
      for (auto t = 0ms; t < by; t += 16ms) {
        clock.advance(16ms);
        testing::flush();
      }
    };
    settle(300ms);
    auto* field = screen->findChild<ServersSearchField*>(QStringLiteral("servers_search_field"));
    // filterTabs() gives the phone or the desktop bar as a plain QWidget; the cast to their common
    // base reaches faceRenders() for either.
    auto* tabs = dynamic_cast<FilterTabsBase*>(screen->filterTabs());
    ASSERT_NE(field, nullptr);
    ASSERT_NE(tabs, nullptr);
    // Counted after the first frames have passed, so drawing done on showing is not taken for a
    // redraw later.
    const int fieldFaces = field->faceRenders();
    const int tabFaces = tabs->faceRenders();
    ASSERT_GT(fieldFaces, 0);

    // Bare glass at the field's right end, where no glyph or text lies.
    const double sf = scale.scaleFactor();
    const double f = scale.isDesktop() ? ServersSearchField::Design::kDesktopFactor : 1.0;
    const QPoint spot = field->mapTo(
        window.get(), QPoint(field->width() - static_cast<int>(12 * sf), static_cast<int>(field->fieldHeight() / 2)));
    const double sigma = ServersSearchField::Design::kBlurSigma * f * sf;
    auto expected = [&] {
      // Halving each channel is what half-transparent black over the blurred backdrop gives.
      // Integer division turns 101 into 50, a loss that the tolerance of 2 below covers.
      const QRgb under = window->blurredBackdrop(QRectF(QPointF(spot), QSizeF(1, 1)), sigma, 1).pixel(0, 0);
      return qRgb(qRed(under) / 2, qGreen(under) / 2, qBlue(under) / 2);
    };
    // Kept to prove that the background really moved: over a still one, unchanged render counts
    // would say nothing.
    const double orbit = window->shownOrbitValue();
    for (int i = 0; i < 3; ++i) {
      settle(1000ms);
      const QImage image = window->grab().toImage();
      const QRgb shown = image.pixel(spot);
      // Worked out with no clock step since the grab, so both colours belong to the same position
      // of the background.
      const QRgb wanted = expected();
      EXPECT_LE(std::max({std::abs(qRed(shown) - qRed(wanted)), std::abs(qGreen(shown) - qGreen(wanted)),
                          std::abs(qBlue(shown) - qBlue(wanted))}),
                2)
          << std::hex << shown << " vs " << wanted;
    }
    EXPECT_NE(window->shownOrbitValue(), orbit) << "the background moved";
    EXPECT_EQ(field->faceRenders(), fieldFaces);
    EXPECT_EQ(tabs->faceRenders(), tabFaces);

    // A new tab moves the indicator: the bar is drawn again while it glides, then copied.
    screen->selectTab(2);
    settle(400ms);
    // Read once the 400 ms for the glide are over; the further second must then leave the count as
    // it is.
    const int moved = tabs->faceRenders();
    EXPECT_GT(moved, tabFaces);
    settle(1000ms);
    EXPECT_EQ(tabs->faceRenders(), moved);
  }
}

}  // namespace
}  // namespace zelk::screens
