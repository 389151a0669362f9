#pragma once

#include "app/features/payment/mobile_wallet_service.h"
#include "app/features/payment/package.h"
#include "app/features/payment/payment_service.h"
#include "foundation/bloc/bloc.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <variant>

namespace zelk::payment {

// Nothing loaded; the first state, and the state after a reset.
struct PaymentInitial {
  bool operator==(const PaymentInitial&) const = default;
};
// A package load runs.
struct PackagesLoading {
  bool operator==(const PackagesLoading&) const = default;
};
// The packages on offer (never empty) and the user's choice.
struct PackagesLoaded {
  QList<Package> packages;
  std::optional<Package> selectedPackage;
  bool operator==(const PackagesLoaded&) const = default;
};
// The checkout page to open; a view that sees this state opens checkoutUrl.
struct HostedCheckoutStarted {
  Package package;
  QUrl checkoutUrl;
  bool operator==(const HostedCheckoutStarted&) const = default;
};
struct PaymentError {
  QString message;
  std::optional<QString> code;
  bool operator==(const PaymentError&) const = default;
};
using PaymentState = std::variant<PaymentInitial, PackagesLoading, PackagesLoaded, HostedCheckoutStarted, PaymentError>;

struct LoadPackages {
  bool operator==(const LoadPackages&) const = default;
};
struct SelectPackage {
  int packageId = 0;
  bool operator==(const SelectPackage&) const = default;
};
struct ProcessPayment {
  bool operator==(const ProcessPayment&) const = default;
};
struct StartHostedCheckout {
  int packageId = 0;
  bool operator==(const StartHostedCheckout&) const = default;
};
struct StartMobilePayment {
  bool operator==(const StartMobilePayment&) const = default;
};
struct RetryPayment {
  bool operator==(const RetryPayment&) const = default;
};
struct ClearPaymentError {
  bool operator==(const ClearPaymentError&) const = default;
};
struct ResetPayment {
  bool operator==(const ResetPayment&) const = default;
};
using PaymentEvent = std::variant<LoadPackages, SelectPackage, ProcessPayment, StartHostedCheckout, StartMobilePayment,
                                  RetryPayment, ClearPaymentError, ResetPayment>;

// Package loading, selection and the hosted checkout. Events of all kinds run concurrently.
class PaymentBloc : public bloc::Bloc<PaymentEvent, PaymentState> {
 public:
  // The checkout page lives at this HTTPS origin of the service; a setting of the application.
  static inline const QUrl kDefaultCheckoutOrigin = QUrl(QStringLiteral("https://zelk.test"));

  PaymentBloc(std::shared_ptr<PaymentService> service, std::shared_ptr<MobileWalletService> wallet,
              QUrl checkoutOrigin = kDefaultCheckoutOrigin);

 private:
  QCoro::Task<> _loadPackages();
  QCoro::Task<> _onSelectPackage(SelectPackage event);
  QCoro::Task<> _onProcessPayment(ProcessPayment event);
  QCoro::Task<> _onStartHostedCheckout(StartHostedCheckout event);
  QCoro::Task<> _onStartMobilePayment(StartMobilePayment event);

  std::shared_ptr<PaymentService> _service;
  std::shared_ptr<MobileWalletService> _wallet;
  QUrl _checkoutOrigin;
};

}  // namespace zelk::payment
