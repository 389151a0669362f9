/*
 * Exercises the service and the bloc against a fixture backend, with log lines captured in a list.
 * The bloc tests add an event, then either compare state() at once, where the handler finishes
 * without waiting, or wait for a state type when a request or a follow-up event is involved. A
 * checkout or an error drops the package list, so several tests load it again midway.
 */
#include "app/features/payment/payment_bloc.h"

#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"
#include "foundation/channels/plugin_host.h"

#include <gtest/gtest.h>

namespace zelk::payment {
namespace {

// Members are destroyed in reverse order, so the subscription goes before the bloc, and the bloc
// before the plugin host and the backend it uses.
class PaymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
    app::Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  // The sink captures this, so it must be removed before the fixture dies.
  void TearDown() override { app::Logger::setSink({}); }

  // The fixture owns the bloc; the returned reference stays valid until the next makeBloc call.
  PaymentBloc& makeBloc(QUrl origin = PaymentBloc::kDefaultCheckoutOrigin) {
    _bloc = std::make_unique<PaymentBloc>(std::make_shared<PaymentService>(_fixture.client),
                                          std::make_shared<DefaultMobileWalletService>(&_host), origin);
    _subscription = _bloc->listen([this](const PaymentState& state) { _states.push_back(state); });
    return *_bloc;
  }
  // A failed ASSERT here leaves this helper but not the calling test.
  void loaded(PaymentBloc& bloc) {
    bloc.add(LoadPackages{});
    ASSERT_TRUE(
        testing::waitAdvancing(_fixture.clock, [&] { return std::holds_alternative<PackagesLoaded>(bloc.state()); }));
  }
  // Returns the result so that ASSERT_TRUE in the test itself can stop it.
  template <class S>
  [[nodiscard]] bool waitFor(PaymentBloc& bloc) {
    return testing::waitAdvancing(_fixture.clock, [&] { return std::holds_alternative<S>(bloc.state()); });
  }

  testing::BackendFixture _fixture;
  channels::PluginHost _host;
  std::unique_ptr<PaymentBloc> _bloc;
  async::Subscription _subscription;
  std::vector<PaymentState> _states;
  QStringList _log;
};

TEST_F(PaymentTest, PackagesFromTheBackendOrBuiltIn) {
  PaymentService service(_fixture.client);
  const auto packages = testing::runTask(service.getPackages());
  ASSERT_EQ(packages.size(), 3);
  EXPECT_EQ(packages[0].displayName, "Basic");
  EXPECT_EQ(packages[1].displayName, "Business");  // the backend's "premium"
  EXPECT_EQ(packages[1].features, (QStringList{"High speed", "Premium servers", "Priority support"}));
  EXPECT_TRUE(packages[1].isPopular);

  // One entry is text instead of an object, and that discards the whole reply: the readable
  // "basic" entry is lost too and the built-in packages come back.
  _fixture.backend.injectFault({{"path", "/api/v1/payment/packages"},
                                {"status", 200},
                                {"json", {{"packages", {{{"name", "basic"}, {"features", 5}}, "oops"}}}}});
  const auto fallback = testing::runTask(service.getPackages());
  EXPECT_EQ(fallback, Package::getMockPackages());
  EXPECT_TRUE(std::any_of(_log.begin(), _log.end(),
                          [](const QString& l) { return l.contains("Error fetching packages from backend"); }));
}

TEST_F(PaymentTest, LoadSelectAndCheckout) {
  auto& bloc = makeBloc();
  loaded(bloc);
  // The first state recorded is PackagesLoading, so subscribing does not replay PaymentInitial.
  EXPECT_EQ(_states.front(), PaymentState(PackagesLoading{}));
  const auto packages = std::get<PackagesLoaded>(bloc.state()).packages;

  // No choice has been made yet; the resulting error also drops the list, which RetryPayment then
  // reloads.
  bloc.add(ProcessPayment{});
  EXPECT_EQ(bloc.state(),
            PaymentState(PaymentError{"Please select a package first", QStringLiteral("no_package_selected")}));
  bloc.add(RetryPayment{});
  ASSERT_TRUE(waitFor<PackagesLoaded>(bloc));

  // 999 matches no package, so the first is chosen; 2 then replaces it.
  bloc.add(SelectPackage{999});
  EXPECT_EQ(std::get<PackagesLoaded>(bloc.state()).selectedPackage, packages[0]);
  bloc.add(SelectPackage{2});
  EXPECT_EQ(std::get<PackagesLoaded>(bloc.state()).selectedPackage, packages[1]);

  // ProcessPayment adds a second event, StartHostedCheckout, hence the wait.
  bloc.add(ProcessPayment{});
  ASSERT_TRUE(waitFor<HostedCheckoutStarted>(bloc));
  const auto& started = std::get<HostedCheckoutStarted>(bloc.state());
  EXPECT_EQ(started.package, packages[1]);
  EXPECT_EQ(started.checkoutUrl, QUrl("https://zelk.test?package=2"));

  // RetryPayment outside an error does nothing; ResetPayment always goes back.
  bloc.add(RetryPayment{});
  EXPECT_TRUE(std::holds_alternative<HostedCheckoutStarted>(bloc.state()));
  bloc.add(ResetPayment{});
  EXPECT_EQ(bloc.state(), PaymentState(PaymentInitial{}));
}

TEST_F(PaymentTest, HostedCheckoutTakesThePackageAskedFor) {
  auto& bloc = makeBloc();
  // Without a loaded list the event is ignored and gives no error.
  bloc.add(StartHostedCheckout{1});
  EXPECT_EQ(bloc.state(), PaymentState(PaymentInitial{}));
  loaded(bloc);
  const auto packages = std::get<PackagesLoaded>(bloc.state()).packages;
  // Nothing was selected: the id in the event is enough.
  bloc.add(StartHostedCheckout{3});
  ASSERT_TRUE(waitFor<HostedCheckoutStarted>(bloc));
  EXPECT_EQ(std::get<HostedCheckoutStarted>(bloc.state()).package, packages[2]);
  EXPECT_EQ(std::get<HostedCheckoutStarted>(bloc.state()).checkoutUrl.query(), "package=3");

  loaded(bloc);
  bloc.add(StartHostedCheckout{42});
  EXPECT_EQ(bloc.state(),
            PaymentState(PaymentError{"Failed to open checkout", QStringLiteral("checkout_open_failed")}));
}

TEST_F(PaymentTest, CheckoutNeedsAnHttpsOrigin) {
  // The host and the package are fine, so the scheme alone causes the error.
  auto& bloc = makeBloc(QUrl("http://zelk.test"));
  loaded(bloc);
  bloc.add(StartHostedCheckout{1});
  EXPECT_EQ(bloc.state(),
            PaymentState(PaymentError{"Failed to open checkout", QStringLiteral("checkout_open_failed")}));
}

TEST_F(PaymentTest, MobilePaymentFallsBackToTheWebPage) {
  auto& bloc = makeBloc();
  // Three rounds follow: no list, a list without a choice, and a list with package 1 chosen. The
  // first two end in the same error.
  bloc.add(StartMobilePayment{});
  ASSERT_TRUE(waitFor<PaymentError>(bloc));
  EXPECT_EQ(bloc.state(),
            PaymentState(PaymentError{"Please select a package first", QStringLiteral("no_package_selected")}));

  bloc.add(ClearPaymentError{});
  ASSERT_TRUE(waitFor<PackagesLoaded>(bloc));
  bloc.add(StartMobilePayment{});
  ASSERT_TRUE(waitFor<PaymentError>(bloc));
  bloc.add(ClearPaymentError{});
  ASSERT_TRUE(waitFor<PackagesLoaded>(bloc));
  bloc.add(SelectPackage{1});
  bloc.add(StartMobilePayment{});
  ASSERT_TRUE(waitFor<HostedCheckoutStarted>(bloc));
  EXPECT_EQ(std::get<HostedCheckoutStarted>(bloc.state()).package.id, 1);
  // No native side: the wallet counts as unavailable.
  EXPECT_FALSE(testing::runTask(DefaultMobileWalletService(&_host).isWalletAvailable()));
  EXPECT_FALSE(testing::runTask(DefaultMobileWalletService().isWalletAvailable()));
}

TEST_F(PaymentTest, EmptyListIsAnError) {
  // The 400 answer arrives as an empty list and not as an exception; the service passes it on
  // without the built-in packages, and the bloc makes it an error.
  _fixture.backend.injectFault(
      {{"path", "/api/v1/payment/packages"}, {"status", 400}, {"json", {{"success", false}, {"error", "bad"}}}});
  auto& bloc = makeBloc();
  bloc.add(LoadPackages{});
  ASSERT_TRUE(waitFor<PaymentError>(bloc));
  EXPECT_EQ(bloc.state(), PaymentState(PaymentError{"No packages available", QStringLiteral("no_packages")}));
}

}  // namespace
}  // namespace zelk::payment
