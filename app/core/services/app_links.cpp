/*
 * Turns recognised links into a return to the home route. Starting creates the link service and
 * then installs this object's own handler on the same channel, so host messages come here. The
 * start-up link, the service's streams and the host handler all lead to one deferred step, which
 * checks the gate and the navigator only when it runs. A flag kept outside the service stops a
 * start-up link from being acted on twice.
 */
#include "app/core/services/app_links.h"

#include "foundation/channels/plugin_host.h"
#include "foundation/storage/lenient_preferences.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/time/clock.h"
#include "foundation/view/navigator.h"

#include <QLoggingCategory>
#include <QTimer>

namespace zelk::app {

namespace {
Q_LOGGING_CATEGORY(lcAppLinks, "zelk.links")
}

AppLinks::AppLinks(std::function<view::Navigator*()> navigator, Options options, QObject* parent)
    : QObject(parent), _navigator(std::move(navigator)), _options(std::move(options)) {}

AppLinks::~AppLinks() {
  // The subscriptions end before their service is disposed, so no link is delivered to an object
  // that is being destroyed.
  _activations = {};
  _referrals = {};
  if (_service) {
    _service->dispose();
  }
}

void AppLinks::start() {
  // The coroutine runs until its first suspension and then control returns here, so the service
  // already exists when the handler is installed. In the other order the service could take the
  // channel back.
  QCoro::connect(initDeepLinks(), this, [] {});
  installHandler();
}

QCoro::Task<> AppLinks::initDeepLinks() {
  // This object can be destroyed during a wait, so after each co_await self is checked before any
  // member is used.
  const QPointer<AppLinks> self(this);
  _service = std::make_unique<LinkService>(_options.host, _options.arguments,
                                           _options.clock ? *_options.clock : time::Clock::global());
  // Kept by pointer: the service may be replaced or gone once the waits below return.
  LinkService* service = _service.get();
  const auto activation = co_await service->getInitialActivation();
  // self comes first, since _service cannot be read from a destroyed object. A different service
  // means that a later run has taken over, and this one leaves the rest to it.
  if (!self || _service.get() != service) {
    co_return;
  }
  // On a repeated run the flag sends an activation into the else branch, where it blocks a
  // referral as well.
  if (activation && !_initialLinkHandled) {
    navigateActivation();
    _initialLinkHandled = true;
  } else {
    const auto referral = co_await service->getInitialReferral();
    if (!self || _service.get() != service) {
      co_return;
    }
    if (referral && !_initialLinkHandled) {
      navigateReferral();
      _initialLinkHandled = true;
    }
  }
  // Listening begins only after the start-up link has been dealt with.
  _activations = service->listenActivation([this](const ParsedActivation&) { navigateActivation(); });
  _referrals = service->listenReferral([this](const ParsedReferral&) { navigateReferral(); });
}

void AppLinks::installHandler() {
  if (!_options.host) {
    return;
  }
  // The handler can outlast this object; the QPointer then reads as null and the host still gets
  // its empty answer.
  const QPointer<AppLinks> self(this);
  channels::MethodChannel(*_options.host, LinkService::kChannel)
      .setMethodCallHandler(
          [self](std::string method, channels::EncodableValue argument) -> QCoro::Task<channels::EncodableValue> {
            if (self && method == LinkService::kMethod) {
              // Only activation links act here; a referral from the host is answered and dropped.
              if (const auto uri = linkArgument(argument); uri && parseActivation(*uri)) {
                self->navigateActivation();
              }
            }
            co_return channels::EncodableValue();
          });
}

void AppLinks::navigateActivation() { _goHomeAfterFrame(); }

void AppLinks::navigateReferral() { _goHomeAfterFrame(); }

void AppLinks::_goHomeAfterFrame() {
  // After the current frame; dropped when the root view is gone by then.
  QTimer::singleShot(0, this, [this] { _goHome(); });
}

void AppLinks::_goHome() {
  // Read when the jump is due, not when the link came in. A missing store or a value that cannot
  // be read counts as false, so the gate stays closed.
  const bool pastGate = _options.preferences &&
                        storage::LenientPreferences(*_options.preferences).getBool(kCodeEnteredKey).value_or(false);
  if (!pastGate) {
    qCDebug(lcAppLinks).noquote() << "[AppLinks] Link ignored: no access code has been entered yet";
    return;
  }
  // The function is tested before the call, because calling an empty std::function throws.
  view::Navigator* navigator = _navigator ? _navigator() : nullptr;
  if (!navigator) {
    qCDebug(lcAppLinks).noquote() << "[AppLinks] Link ignored: no navigator";
    return;
  }
  (void)navigator->pushNamedAndRemoveAll(kHomeRoute);
  Q_EMIT wentHome();
}

}  // namespace zelk::app
