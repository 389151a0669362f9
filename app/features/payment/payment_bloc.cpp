/*
 * Runs the purchase flow as a state machine: load the packages, choose one, then emit a checkout
 * URL for the view to open. With a package selected, ProcessPayment and StartMobilePayment both
 * lead to a StartHostedCheckout event, which is ignored unless PackagesLoaded is the current
 * state. The list lives in that state and not in a member, so an error or a started checkout drops
 * it and it must be loaded again before another choice.
 */
#include "app/features/payment/payment_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"

#include <QUrlQuery>

#include <exception>

namespace zelk::payment {

namespace {
const PaymentError kNoPackageSelected{QStringLiteral("Please select a package first"),
                                      QStringLiteral("no_package_selected")};
}

PaymentBloc::PaymentBloc(std::shared_ptr<PaymentService> service, std::shared_ptr<MobileWalletService> wallet,
                         QUrl checkoutOrigin)
    : Bloc(QStringLiteral("PaymentBloc"), PaymentInitial{}),
      _service(std::move(service)),
      _wallet(std::move(wallet)),
      _checkoutOrigin(std::move(checkoutOrigin)) {
  on<LoadPackages>([this](LoadPackages) { return _loadPackages(); });
  on<SelectPackage>([this](SelectPackage e) { return _onSelectPackage(e); });
  on<ProcessPayment>([this](ProcessPayment e) { return _onProcessPayment(e); });
  on<StartHostedCheckout>([this](StartHostedCheckout e) { return _onStartHostedCheckout(e); });
  on<StartMobilePayment>([this](StartMobilePayment e) { return _onStartMobilePayment(e); });
  // This lambda is no coroutine itself: it returns the task of _loadPackages or, outside an error,
  // an empty one that finishes at once.
  on<RetryPayment>([this](RetryPayment) -> QCoro::Task<> {
    if (std::holds_alternative<PaymentError>(state())) {
      return _loadPackages();
    }
    return []() -> QCoro::Task<> { co_return; }();
  });
  on<ClearPaymentError>([this](ClearPaymentError) -> QCoro::Task<> {
    if (std::holds_alternative<PaymentError>(state())) {
      emit(PaymentInitial{});
      return _loadPackages();
    }
    return []() -> QCoro::Task<> { co_return; }();
  });
  on<ResetPayment>([this](ResetPayment) -> QCoro::Task<> {
    emit(PaymentInitial{});
    return []() -> QCoro::Task<> { co_return; }();
  });
}

QCoro::Task<> PaymentBloc::_loadPackages() {
  const auto guard = this->guard();
  // The coroutine's own shared_ptr keeps the service alive across the co_await even if the bloc is
  // destroyed meanwhile.
  auto service = _service;
  emit(PackagesLoading{});
  // Holds the result until guard has been checked, so one emit serves success, an empty list and
  // both failures.
  std::optional<PaymentState> outcome;
  try {
    const auto packages = co_await service->getPackages();
    if (packages.isEmpty()) {
      outcome = PaymentError{QStringLiteral("No packages available"), QStringLiteral("no_packages")};
    } else {
      outcome = PackagesLoaded{packages, std::nullopt};
    }
  } catch (const api::ApiException& error) {
    app::Logger::error(QStringLiteral("API error loading packages"), error.toString());
    outcome = PaymentError{error.message, error.code};
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Unexpected error loading packages"), QString::fromUtf8(error.what()));
    outcome = PaymentError{QStringLiteral("Failed to load packages"), QStringLiteral("load_error")};
  }
  if (guard) {
    emit(std::move(*outcome));
  }
}

QCoro::Task<> PaymentBloc::_onSelectPackage(SelectPackage event) {
  if (const auto* loaded = std::get_if<PackagesLoaded>(&state())) {
    // first() needs a non-empty list, which _loadPackages ensures by turning an empty reply into
    // an error. An unknown id such as 999 selects this first package.
    Package chosen = loaded->packages.first();
    for (const auto& package : loaded->packages) {
      if (package.id == event.packageId) {
        chosen = package;
        break;
      }
    }
    emit(PackagesLoaded{loaded->packages, chosen});
  }
  co_return;
}

QCoro::Task<> PaymentBloc::_onProcessPayment(ProcessPayment) {
  const auto* loaded = std::get_if<PackagesLoaded>(&state());
  if (loaded != nullptr && loaded->selectedPackage) {
    // The id is copied into the event; loaded must not be used after add or emit, since a new
    // state can invalidate it.
    add(StartHostedCheckout{loaded->selectedPackage->id});
  } else {
    emit(kNoPackageSelected);
  }
  co_return;
}

QCoro::Task<> PaymentBloc::_onStartHostedCheckout(StartHostedCheckout event) {
  const auto* loaded = std::get_if<PackagesLoaded>(&state());
  if (loaded == nullptr) {
    co_return;
  }
  // The package asked for, not merely the one selected before.
  std::optional<Package> package;
  for (const auto& candidate : loaded->packages) {
    if (candidate.id == event.packageId) {
      package = candidate;
      break;
    }
  }
  QUrl url = _checkoutOrigin;
  // An unknown id and a bad origin end in the same error state; the log text tells them apart. A
  // plain http origin fails on its scheme.
  if (!package || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    app::Logger::error(QStringLiteral("Failed to start hosted checkout"),
                       package ? QStringLiteral("the checkout origin is not a valid https origin")
                               : QStringLiteral("no package with id %1").arg(event.packageId));
    emit(PaymentError{QStringLiteral("Failed to open checkout"), QStringLiteral("checkout_open_failed")});
    co_return;
  }
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("package"), QString::number(event.packageId));
  // setQuery replaces a query already in the origin; package 2 gives the query package=2.
  url.setQuery(query);
  emit(HostedCheckoutStarted{*package, url});
}

QCoro::Task<> PaymentBloc::_onStartMobilePayment(StartMobilePayment) {
  const auto guard = this->guard();
  auto wallet = _wallet;
  try {
    // Whatever the answer, checkout goes through the web page.
    (void)co_await wallet->isWalletAvailable();
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Mobile payment failed, falling back"), QString::fromUtf8(error.what()));
  }
  // The bloc may be gone after the co_await, so guard is tested before state() is touched.
  if (!guard) {
    co_return;
  }
  // The state is read after the wait, because concurrent events may have changed the list or the
  // choice meanwhile.
  const auto* loaded = std::get_if<PackagesLoaded>(&state());
  if (loaded != nullptr && loaded->selectedPackage) {
    add(StartHostedCheckout{loaded->selectedPackage->id});
  } else {
    emit(kNoPackageSelected);
  }
}

}  // namespace zelk::payment
