/*
 * Runs AppLinks with a navigator, an in-process plugin host and in-memory preferences. Start-up
 * links come in as command-line arguments, while host links are encoded and sent through the
 * messenger. A spy counts the wentHome signal, and settle lets the event loop run the deferred
 * jump so that the count can be judged. The last test leaves AppLinks out and checks the link
 * service's streams and how they drop repeats.
 */
#include "app/core/services/app_links.h"
#include "foundation/channels/native/binary_messenger.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/channels/standard_codec.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/navigator.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

using channels::EncodableValue;
using channels::StandardMethodCodec;

// The object name is what topName uses to tell the pages apart.
QWidget* named(const char* name) {
  auto* widget = new QWidget;
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The application's navigator on its first page, and the host's native side of the link
// channel.
class AppLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator.resize(400, 300);
    // Home is the only named route; the gate page is pushed as a plain widget and stands for where
    // the user is before a link acts.
    navigator.setRoutes(view::RouteTable().add(QStringLiteral("/home"), [] { return named("home"); }));
    (void)navigator.push(named("gate"));
    // The plugin does nothing but hand out its messenger, through which the tests play the native
    // side.
    host.registerPlugin([this](ZelkPluginRegistrar* handle) {
      messenger = channels::native::PluginRegistrar::ForHandle(handle)->messenger();
    });
  }

  std::unique_ptr<AppLinks> makeLinks(QStringList arguments, bool codeEntered) {
    // Without a code the value is left unset instead of written as false, so those tests cover the
    // missing value.
    if (codeEntered) {
      preferences->setBool(QStringLiteral("code_entered"), true);
    }
    auto links = std::make_unique<AppLinks>([this] { return &navigator; },
                                            AppLinks::Options{&host, std::move(arguments), preferences, &clock});
    // Attached before the caller can run start, so no signal is missed.
    spy = std::make_unique<QSignalSpy>(links.get(), &AppLinks::wentHome);
    return links;
  }

  // Sends "handleDeeplink" as the host would and waits for the reply.
  std::optional<channels::Envelope> hostSends(const std::string& method, const EncodableValue& argument) {
    std::optional<std::vector<std::uint8_t>> reply;
    messenger->Send(LinkService::kChannel, StandardMethodCodec::encodeMethodCall(method, argument),
                    [&reply](const std::uint8_t* data, std::size_t size) { reply.emplace(data, data + size); });
    // No answer within 2 seconds and an empty reply both become nullopt, so has_value shows that a
    // real envelope came back.
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 2000) || reply->empty()) {
      return std::nullopt;
    }
    return StandardMethodCodec::decodeEnvelope(*reply);
  }

  // An empty name for an empty navigator makes a comparison fail instead of reading through a null
  // pointer.
  [[nodiscard]] QString topName() const { return navigator.top() ? navigator.top()->objectName() : QString(); }

  // Lets the after-frame work and the transition run.
  void settle() { QTest::qWait(50); }

  // Tests keep AppLinks in a local variable, so it is destroyed before the navigator, host and
  // clock it refers to.
  view::Navigator navigator;
  channels::PluginHost host;
  // Borrowed from the registrar in SetUp and not owned here.
  channels::native::BinaryMessenger* messenger = nullptr;
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  time::VirtualClock clock;
  std::unique_ptr<QSignalSpy> spy;
};

struct StartCase {
  const char* name;
  QStringList arguments;
  bool codeEntered;
  // Expected only when the link is recognised and the code has been entered; either one alone is
  // not enough.
  bool goesHome;
};

class CommandLineLink : public AppLinksTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CommandLineLink, GoesHomeAfterTheFirstFrameOnlyForARecognisedLinkPastTheGate) {
  const auto& c = GetParam();
  auto links = makeLinks(c.arguments, c.codeEntered);
  links->start();
  // The event loop has not run since start, so even a valid link counts 0 here.
  EXPECT_EQ(spy->count(), 0) << "never inside the current frame";
  settle();
  EXPECT_EQ(spy->count(), c.goesHome ? 1 : 0);
  if (c.goesHome) {
    // The signal comes before the page transition has finished, so the top page and the depth are
    // polled. A depth of 1 shows that the gate page was removed and not just covered.
    QTRY_COMPARE(topName(), QStringLiteral("home"));
    QTRY_COMPARE(navigator.depth(), 1);
  } else {
    EXPECT_EQ(topName(), QStringLiteral("gate"));
  }
}

// The first argument takes the place of the program name. In firstLinkCounts the home link comes
// first and leads nowhere, and the activation link behind it is not tried. The beforeTheGate row
// has a valid link and fails only because no code was entered.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineLink,
    ::testing::Values(StartCase{"activation", {"zelk", "vevidad://access-code?code=ABC"}, true, true},
                      StartCase{"referral", {"zelk", "vevidad://referral/ABC"}, true, true},
                      StartCase{"referralWithoutCode", {"zelk", "vevidad://referral"}, true, false},
                      StartCase{"capitalScheme", {"zelk", "VEVIDAD://access-code"}, true, false},
                      StartCase{"otherScheme", {"zelk", "zelkvpn://access-code"}, true, false},
                      StartCase{"firstLinkCounts", {"zelk", "vevidad://home", "vevidad://access-code"}, true, false},
                      StartCase{"beforeTheGate", {"zelk", "vevidad://access-code"}, false, false},
                      StartCase{"noLink", {"zelk", "--verbose"}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLinksTest, HostLinksReachTheRootHandlerOnly) {
  auto links = makeLinks({"zelk"}, true);
  links->start();
  // Counts what reaches the service's own stream, to show which of the two handlers on the channel
  // the host's messages arrive at.
  int onStream = 0;
  auto listening = links->linkService()->uriStream().listen([&](const QUrl&) { ++onStream; });

  const auto invite = hostSends("handleDeeplink", "vevidad://invite/ABC");
  ASSERT_TRUE(invite.has_value());
  // std::get throws when the envelope holds something other than a value, so this also shows that
  // the call succeeded.
  EXPECT_EQ(std::get<EncodableValue>(*invite), EncodableValue()) << "the reply carries no value";
  settle();
  EXPECT_EQ(spy->count(), 0) << "a referral from the host does nothing";

  ASSERT_TRUE(hostSends("handleDeeplink", "vevidad://access-code").has_value());
  settle();
  EXPECT_EQ(spy->count(), 1);
  QTRY_COMPARE(topName(), QStringLiteral("home"));

  // Whatever else the host sends is answered and dropped.
  ASSERT_TRUE(hostSends("handleDeeplink", 42).has_value());
  ASSERT_TRUE(hostSends("somethingElse", "vevidad://access-code").has_value());
  ASSERT_TRUE(hostSends("handleDeeplink", "not a link at all").has_value());
  // The three messages differ in what is wrong: an argument that is not text, an unknown method,
  // and text that is no link. The count staying at 1 shows that none of them led home.
  settle();
  EXPECT_EQ(spy->count(), 1);
  EXPECT_EQ(onStream, 0) << "the service's handler was replaced";
}

// A hand-edited gate value reads as never set, for the start-up link and the host's alike.
TEST_F(AppLinksTest, ActivationWithAMistypedGateValueIsIgnored) {
  // Text where a bool is expected. makeLinks gets false below so that it does not overwrite this
  // value with a proper one.
  preferences->setString(QStringLiteral("code_entered"), QStringLiteral("yes"));
  auto links = makeLinks({"zelk", "vevidad://access-code?code=ABC"}, false);
  links->start();
  settle();
  ASSERT_TRUE(hostSends("handleDeeplink", "vevidad://access-code").has_value());
  settle();
  EXPECT_EQ(spy->count(), 0);
  EXPECT_EQ(topName(), QStringLiteral("gate"));
}

TEST_F(AppLinksTest, HostActivationBeforeTheGateIsIgnored) {
  auto links = makeLinks({"zelk"}, false);
  links->start();
  // The answer is required even though the gate stops the jump; the host is not told the
  // difference.
  ASSERT_TRUE(hostSends("handleDeeplink", "vevidad://access-code").has_value());
  settle();
  EXPECT_EQ(spy->count(), 0);
  EXPECT_EQ(topName(), QStringLiteral("gate"));
}

TEST_F(AppLinksTest, TheStartUpLinkIsActedOnOnce) {
  auto links = makeLinks({"zelk", "vevidad://access-code"}, true);
  links->start();
  settle();
  // This second run builds a new service from the same arguments, so the link is there to be found
  // again. Only the flag held by AppLinks prevents a second jump.
  QCoro::connect(links->initDeepLinks(), links.get(), [] {});
  settle();
  EXPECT_EQ(spy->count(), 1);
}

TEST_F(AppLinksTest, NothingHappensOnceTheRootViewIsGone) {
  auto links = makeLinks({"zelk", "vevidad://access-code"}, true);
  links->start();
  // The event loop has not run since start, so the jump is still outstanding when its object goes,
  // and it must be dropped with it.
  links.reset();
  settle();
  EXPECT_EQ(topName(), QStringLiteral("gate"));
  // The channel is still answered, and nothing is done.
  EXPECT_TRUE(hostSends("handleDeeplink", "vevidad://access-code").has_value());
}

TEST_F(AppLinksTest, StreamsCarryRecognisedLinksAndDropRepeatsWithinASecond) {
  // Without a host or arguments, links come only from emitUri, and the virtual clock decides how
  // far apart they are.
  LinkService service(nullptr, {}, clock);
  int activations = 0;
  int referrals = 0;
  std::vector<QUrl> uris;
  auto a = service.listenActivation([&](const ParsedActivation&) { ++activations; });
  auto r = service.listenReferral([&](const ParsedReferral&) { ++referrals; });
  auto u = service.uriStream().listen([&](const QUrl& uri) { uris.push_back(uri); });

  const QUrl link(QStringLiteral("vevidad://access-code"));
  service.emitUri(link);
  // At 999 ms the same link still counts as a repeat and is dropped, so activations stays at 1.
  clock.advance(std::chrono::milliseconds(999));
  service.emitUri(link);
  EXPECT_EQ(activations, 1);
  service.emitUri(QUrl(QStringLiteral("vevidad://invite/ABC")));
  EXPECT_EQ(referrals, 1);
  // No time has passed since the last link, but the invite in between makes this one count as new.
  service.emitUri(link);
  EXPECT_EQ(activations, 2) << "another link came in between";
  // A gap of exactly 1000 ms is enough for the same link to be delivered again.
  clock.advance(std::chrono::milliseconds(1000));
  service.emitUri(link);
  EXPECT_EQ(activations, 3);
  service.emitUri(QUrl(QStringLiteral("vevidad://home")));
  // Six links were emitted and the repeat at 999 ms was dropped, which leaves five. The home link
  // is neither activation nor referral but still reaches the raw stream.
  EXPECT_EQ(uris.size(), 5u);
  service.dispose();
  // A new link, so it cannot be dropped as a repeat; the count stays at 5 because the service has
  // been disposed.
  service.emitUri(QUrl(QStringLiteral("vevidad://referral/x")));
  EXPECT_EQ(uris.size(), 5u);
}

}  // namespace
}  // namespace zelk::app
