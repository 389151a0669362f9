/*
 * Runs sign-in, restore, recheck, trial and sign-out as coroutine handlers that read and write the
 * secure store, ask the backend and emit states. Handlers that sign in or out call begin() and
 * test op.current() after waiting, so an outdated one stops before it emits; the recheck joins the
 * ongoing operation instead. Restoring emits the stored sign-in first and then validates it
 * online. A sign-in with a code validates, fetches a token, stores the record, emits, updates the
 * status bridge and sets the kill switch last.
 */
#include "app/features/auth/auth_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/interceptors/auth_failure_notifier.h"
#include "app/core/api/interceptors/token_acquisition_gate.h"
#include "app/core/security/nonce_generator.h"
#include "app/core/services/logger.h"
#include "app/features/auth/auth_record_store.h"
#include "app/features/vpn/settings/plugin_kill_switch.h"

#include <exception>
#include <stdexcept>

namespace zelk::auth {

namespace {
const QString kServerError = QStringLiteral("Server error. Please try again later.");

using api::describeError;

// What the online validation concluded.
enum class Verdict { refreshed, notValid, unmappable, failed };
}  // namespace

// Held by shared_ptr so that a suspended handler or helper keeps these services alive through its
// own copy.
struct AuthBloc::Shared {
  Shared(AuthBlocDependencies dependencies, time::Clock& time)
      : deps(std::move(dependencies)),
        clock(&time),
        mapper(time),
        records(deps.secureStore),
        killSwitch(deps.killSwitch ? deps.killSwitch : vpn::PluginKillSwitch::shared()) {}

  // Declared first because records and killSwitch are initialized from deps, and members are built
  // in declaration order.
  AuthBlocDependencies deps;
  // Not owned: the clock has to outlive this object.
  time::Clock* clock;
  AccessCodeMapper mapper;
  AuthRecordStore records;
  std::shared_ptr<vpn::KillSwitchPort> killSwitch;

  [[nodiscard]] QDateTime now() const { return clock->now(); }

  void markSignedIn() const { deps.statusBridge->updateAuthentication(true, true); }
  void markSignedOut() const { deps.statusBridge->updateAuthentication(false, false); }
};

namespace {
using Shared = AuthBloc::Shared;

// Never signs anyone out: a missing or refusing native side is logged by the control service.
QCoro::Task<> killSwitchStep(std::shared_ptr<Shared> shared) {
  auto settings = shared->deps.killSwitchSettings;
  auto killSwitch = shared->killSwitch;
  try {
    // Callers await this step last, after the signed-in state is out, so a slow or throwing switch
    // can't hold that state back.
    if (co_await settings->isKillSwitchEnabled()) {
      co_await killSwitch->enableKillSwitch();
    }
  } catch (const std::exception&) {
    // Already logged as "Failed to enable Windows kill switch"; the sign-in stands.
  }
}

// With both fields at their defaults the token was kept, or it failed in a way the sign-in can go
// on without.
struct TokenStep {
  // A newer operation took over before the token was kept.
  bool superseded = false;
  // Set for an ApiException alone. Its statusCode may be empty, so callers test that before
  // comparing ranges.
  std::optional<api::ApiException> refused;
};

// Fetches a token for the code and keeps it. The backend's refusal comes back, a failure of the
// secure store is thrown, and any other failure leaves the sign-in without a token; failures
// are logged under `failureLog` when one is given.
QCoro::Task<TokenStep> fetchToken(std::shared_ptr<Shared> shared, bloc::Operation op, QString code,
                                  std::optional<QString> failureLog) {
  TokenStep step;
  try {
    auto deviceId = shared->deps.deviceId;
    const QString id = co_await deviceId->getDeviceId();
    const Json answer = co_await shared->deps.api->getAuthToken(code, id, deviceId->getDeviceName());
    // Checked before the write, so that a late token for an older code can't replace the one a
    // newer sign-in stored.
    if (!op.current()) {
      step.superseded = true;
      co_return step;
    }
    co_await shared->records.writeToken(answer);
  } catch (const api::ApiException& error) {
    if (failureLog) {
      app::Logger::error(*failureLog, describeError(error));
    }
    step.refused = error;
  } catch (const storage::SecureStoreError&) {
    // Named ahead of the general catch so that a store failure isn't taken for a missing token; it
    // reaches the caller's own handlers.
    throw;
  } catch (const std::exception& error) {
    if (failureLog) {
      app::Logger::error(*failureLog, describeError(error));
    }
  }
  co_return step;
}

// code is set only with Verdict::refreshed, so callers may dereference it in that case alone.
struct Validation {
  Verdict verdict = Verdict::failed;
  std::optional<AccessCode> code;
};

// Validates the code online and maps the answer; never throws.
QCoro::Task<Validation> validateOnline(std::shared_ptr<Shared> shared, QString code) {
  Validation result;
  auto api = shared->deps.api;
  try {
    const Json answer = co_await api->validateCode(code, security::NonceGenerator::generate());
    const auto dto = CodeValidationResponseDto::fromJson(answer);
    const auto response = shared->mapper.mapValidationResponse(dto);
    // Validity is tested before mapping. notValid therefore means the backend said no or sent no
    // data, while unmappable means it accepted the code but no AccessCode could be made from the
    // answer.
    if (!response.data || !response.data->valid) {
      result.verdict = Verdict::notValid;
    } else if (auto refreshed = shared->mapper.mapFromValidation(dto, code)) {
      result.verdict = Verdict::refreshed;
      result.code = std::move(refreshed);
    } else {
      result.verdict = Verdict::unmappable;
    }
  } catch (const std::exception& error) {
    Q_UNUSED(error);
    // A lost connection or an error answer that throws ends here. Callers then keep the sign-in
    // they have, since only an answer that was read can give notValid or unmappable.
    result.verdict = Verdict::failed;
  }
  co_return result;
}
}  // namespace

AuthBloc::AuthBloc(AuthBlocDependencies dependencies, time::Clock& clock)
    : Bloc(QStringLiteral("AuthBloc"), AuthInitial{}),
      _shared(std::make_shared<Shared>(std::move(dependencies), clock)) {
  on<CheckAuthStatus>([this](CheckAuthStatus e) { return _onCheckAuthStatus(e); });
  on<ValidateAccessCode>([this](ValidateAccessCode e) { return _onValidateAccessCode(std::move(e)); });
  on<Logout>([this](Logout e) { return _onLogout(e); });
  on<ClearAuthError>([this](ClearAuthError e) { return _onClearAuthError(e); });
  on<RefreshAuthStatus>([this](RefreshAuthStatus e) { return _onRefreshAuthStatus(e); });
  on<RequestFreeAccess>([this](RequestFreeAccess e) { return _onRequestFreeAccess(e); });
  // A revocation takes the same path as a user's own sign-out, and the text it carries is dropped.
  _failureSubscription = api::AuthFailureNotifier::instance().listen([this](const QString&) { add(Logout{}); });
  // The timer runs from construction, signed in or not; _onRefreshAuthStatus returns at once when
  // nobody is signed in.
  _startExpiryCheckTimer();
}

AuthBloc::~AuthBloc() {
  // Both callbacks hold this, so they are cancelled here too, for an object destroyed without
  // close().
  _expiryTimer.cancel();
  _failureSubscription.cancel();
}

void AuthBloc::close() {
  _expiryTimer.cancel();
  _failureSubscription.cancel();
  // Closed last, once neither the timer nor the notifier can add another event.
  Bloc::close();
}

void AuthBloc::_startExpiryCheckTimer() {
  _expiryTimer = _shared->clock->periodic(kRecheckInterval, [this] { add(RefreshAuthStatus{}); });
}

QCoro::Task<> AuthBloc::_onCheckAuthStatus(CheckAuthStatus) {
  // Outdates any operation still running, including a recheck that joined it.
  const auto op = begin();
  auto shared = _shared;

  // The expiry path: the stored keys go, and the tray learns the user is signed out.
  auto expire = [this, shared, op](AccessCode code) -> QCoro::Task<> {
    // expire is a named local and its callers await it, which keeps the captures alive while this
    // body is suspended. The keys go before the state is emitted; if clear() throws, the outer
    // catch emits AuthUnauthenticated instead.
    co_await shared->records.clear();
    if (!op.current()) {
      co_return;
    }
    emit(AuthExpired{std::move(code)});
    shared->markSignedOut();
  };

  try {
    // A missing record comes back empty, while unreadable code data ends in the catch at the
    // bottom, which leaves the stored keys in place.
    const auto stored = co_await shared->records.readSignIn();
    if (!op.current()) {
      co_return;
    }
    if (!stored) {
      emit(AuthUnauthenticated{});
      shared->markSignedOut();
      co_return;
    }
    const AccessCode cached = stored->accessCode();
    // Needs no network, so an expired code ends here even offline. The comparison is strict: at
    // the exact expiry instant the code still counts.
    if (cached.isExpired(shared->now())) {
      co_await expire(cached);
      co_return;
    }

    if (!(co_await shared->records.hasAccessToken())) {
      auto& gate = api::TokenAcquisitionGate::instance();
      gate.start();
      // Completes the gate on each way out of this block, whether by co_return, by an exception or
      // by reaching its end.
      struct Close {
        api::TokenAcquisitionGate& gate;
        ~Close() { gate.complete(); }
      } close{gate};
      const auto step =
          co_await fetchToken(shared, op, cached.code, QStringLiteral("CheckAuthStatus: Failed to get JWT token"));
      if (step.superseded) {
        co_return;
      }
      // Stays empty when there was no refusal or the refusal had no status, and then none of the
      // checks below match.
      const auto refusedStatus = step.refused ? step.refused->statusCode : std::nullopt;
      // 401 and 403 end the stored sign-in. A 404 passes this check and the next one, and the user
      // is signed in without a token.
      if (refusedStatus == 401 || refusedStatus == 403) {
        // Completed before the wait on the store, so the gate isn't held while keys are removed.
        // Close completes it a second time on this path.
        gate.complete();
        co_await expire(cached);
        co_return;
      }
      // A server fault says nothing about the code, so the stored keys stay for the next start.
      if (refusedStatus && *refusedStatus >= 500) {
        if (op.current()) {
          emit(AuthError{kServerError, QStringLiteral("server_error")});
        }
        co_return;
      }
    }
    if (!op.current()) {
      co_return;
    }

    const QDateTime authTime = stored->authTime();
    // Emitted from stored data before the online check, so a slow backend doesn't delay the start.
    // Later cases may replace this state or end the sign-in.
    emit(AuthAuthenticated{cached, authTime, cached.torAllowed()});
    shared->markSignedIn();

    const Validation validation = co_await validateOnline(shared, cached.code);
    if (!op.current()) {
      co_return;
    }
    switch (validation.verdict) {
      case Verdict::notValid:
        co_await expire(cached);
        co_return;
      case Verdict::unmappable:
        app::Logger::error(QStringLiteral("Failed to parse refreshed access code from validation response"));
        co_await expire(cached);
        co_return;
      case Verdict::refreshed: {
        bool kept = true;
        // Has its own try because in the outer catch a failed write would sign the user out.
        try {
          co_await shared->records.writeSignIn(*validation.code, shared->now());
        } catch (const std::exception& error) {
          // Signed in on the cached data, as for any other failure of this step.
          app::Logger::error(QStringLiteral("Failed to store refreshed access code"), describeError(error));
          kept = false;
        }
        if (!op.current()) {
          co_return;
        }
        if (kept) {
          emit(AuthAuthenticated{*validation.code, authTime, validation.code->torAllowed()});
        } else {
          emit(AuthAuthenticated{cached, authTime, cached.torAllowed()});
        }
        shared->markSignedIn();
        break;
      }
      case Verdict::failed:
        // A backend that can't be reached doesn't end the sign-in; the same cached values are
        // emitted again.
        emit(AuthAuthenticated{cached, authTime, cached.torAllowed()});
        shared->markSignedIn();
        break;
    }
    // Reached from the refreshed and failed cases; the other two have returned by now.
    co_await killSwitchStep(shared);
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Error checking auth status"), describeError(error));
    if (op.current()) {
      emit(AuthUnauthenticated{});
      shared->markSignedOut();
    }
  }
}

QCoro::Task<> AuthBloc::_onValidateAccessCode(ValidateAccessCode event) {
  const auto op = begin();
  auto shared = _shared;
  const QString code = event.code;
  emit(AuthValidating{code});

  try {
    auto api = shared->deps.api;
    // Called directly and not through validateOnline, because here a failure has to reach the
    // catch blocks below and become a message for the user.
    const Json answer = co_await api->validateCode(code, security::NonceGenerator::generate());
    if (!op.current()) {
      co_return;
    }
    const auto dto = CodeValidationResponseDto::fromJson(answer);
    const auto response = shared->mapper.mapValidationResponse(dto);
    if (!response.data || !response.data->valid) {
      // The backend's own error text wins over the default one.
      emit(AuthError{dto.error.value_or(QStringLiteral("Invalid access code")), QStringLiteral("invalid_code")});
      co_return;
    }
    // Mapped before the token request, so an answer that gives no record ends the sign-in without
    // asking for a token.
    const auto accessCode = shared->mapper.mapFromValidation(dto, code);
    if (!accessCode) {
      emit(AuthError{QStringLiteral("Failed to process access code"), QStringLiteral("processing_error")});
      co_return;
    }

    // Without a token for any other failure the sign-in goes on.
    const auto step = co_await fetchToken(shared, op, code, std::nullopt);
    if (step.superseded) {
      co_return;
    }
    const auto& refused = step.refused;
    // At sign-in a 403 for the token means the device limit; in _onCheckAuthStatus the same status
    // takes the expiry path.
    if (refused && refused->statusCode == 403) {
      // fetchToken reports superseded only after a request that succeeded, so a refusal needs its
      // own check here.
      if (op.current()) {
        emit(AuthError{QStringLiteral("Device limit reached. Please remove an old session from another device and "
                                      "try again."),
                       QStringLiteral("max_connections")});
      }
      co_return;
    }
    if (refused && refused->statusCode && *refused->statusCode >= 500) {
      app::Logger::error(QStringLiteral("Server error creating session: ") + refused->message);
      if (op.current()) {
        emit(AuthError{kServerError, QStringLiteral("server_error")});
      }
      co_return;
    }
    if (!op.current()) {
      co_return;
    }

    // Stored before the state is emitted, so a failed write ends in the catch below as an error
    // and not as a sign-in that is lost on restart.
    co_await shared->records.writeSignIn(*accessCode, shared->now());
    if (!op.current()) {
      co_return;
    }
    emit(AuthAuthenticated{*accessCode, shared->now(), accessCode->torAllowed()});
    shared->markSignedIn();
    co_await killSwitchStep(shared);
  } catch (const api::ApiException& error) {
    // Takes what validateCode throws. A token refusal doesn't get here, because fetchToken returns
    // it in TokenStep.
    app::Logger::error(QStringLiteral("API error during code validation"), describeError(error));
    if (op.current()) {
      emit(AuthError{error.message, error.code});
    }
  } catch (const std::exception& error) {
    // A failed write of the token or of the sign-in record ends here too.
    app::Logger::error(QStringLiteral("Unexpected error during code validation"), describeError(error));
    if (op.current()) {
      emit(AuthError{QStringLiteral("Failed to validate access code"), QStringLiteral("unknown_error")});
    }
  }
}

QCoro::Task<> AuthBloc::_onLogout(Logout) {
  // Outdates a validation or recheck in flight, so its late answer can't sign the user in again.
  const auto op = begin();
  auto shared = _shared;
  try {
    co_await shared->records.clear();
  } catch (const std::exception& error) {
    // The user is signed out in any case; the keys are tried again at the next sign-out.
    app::Logger::error(QStringLiteral("Failed to clear stored sign-in"), describeError(error));
  }
  // A sign-in that began while the keys were being removed owns the state now, so no signed-out
  // state is emitted over it.
  if (!op.current()) {
    co_return;
  }
  emit(AuthUnauthenticated{QStringLiteral("User logged out")});
  shared->markSignedOut();
}

QCoro::Task<> AuthBloc::_onClearAuthError(ClearAuthError) {
  // Other states are left alone, so a late event can't sign anyone out. Without begin() here, an
  // operation in flight keeps running too.
  if (std::holds_alternative<AuthError>(state())) {
    emit(AuthUnauthenticated{});
  }
  // Makes this function a coroutine; its body awaits nothing.
  co_return;
}

QCoro::Task<> AuthBloc::_onRefreshAuthStatus(RefreshAuthStatus) {
  const auto* authenticated = std::get_if<AuthAuthenticated>(&state());
  if (authenticated == nullptr) {
    co_return;
  }
  // Copied because the pointer leads into state(), which another handler may replace while this
  // one waits.
  const AuthAuthenticated signedIn = *authenticated;
  // Belongs to the sign-in it rechecks: a later sign-in or sign-out supersedes it.
  const auto op = ongoing();
  auto shared = _shared;

  Validation validation;
  // An expired code skips the network and takes the same path as one the backend turned down.
  if (signedIn.accessCode.isExpired(shared->now())) {
    validation.verdict = Verdict::notValid;
  } else {
    validation = co_await validateOnline(shared, signedIn.accessCode.code);
    if (!op.current()) {
      co_return;
    }
  }
  try {
    switch (validation.verdict) {
      case Verdict::unmappable:
        app::Logger::error(QStringLiteral("Failed to parse refreshed access code from validation response"));
        [[fallthrough]];
      case Verdict::notValid:
        co_await shared->records.clear();
        if (op.current()) {
          emit(AuthExpired{signedIn.accessCode});
          shared->markSignedOut();
        }
        break;
      case Verdict::refreshed:
        co_await shared->records.writeSignIn(*validation.code, shared->now());
        if (op.current()) {
          // Keeps the time of the sign-in being rechecked; only the code data changes.
          emit(AuthAuthenticated{*validation.code, signedIn.authTime, validation.code->torAllowed()});
        }
        break;
      case Verdict::failed:
        // Nothing is stored or emitted, and the next timer tick tries again.
        break;
    }
  } catch (const std::exception& error) {
    // The state stays as it is.
    app::Logger::error(QStringLiteral("Failed to refresh auth status"), describeError(error));
  }
}

QCoro::Task<> AuthBloc::_onRequestFreeAccess(RequestFreeAccess) {
  const auto op = begin();
  auto shared = _shared;
  // Stands where a code would be, since the trial's code is known only from the answer.
  emit(AuthValidating{QStringLiteral("trial")});

  try {
    auto deviceId = shared->deps.deviceId;
    auto api = shared->deps.api;
    const QString id = co_await deviceId->getDeviceId();
    const Json answer = co_await api->requestTrial(id);
    if (!op.current()) {
      co_return;
    }
    // A missing field and one of another type both give nullopt, so a number in access_code counts
    // as missing.
    auto text = [&answer](const char* key) -> std::optional<QString> {
      const auto it = answer.find(key);
      if (it == answer.end() || !it->is_string()) {
        return std::nullopt;
      }
      return QString::fromStdString(it->get<std::string>());
    };
    const auto code = text("access_code");
    const auto token = text("access_token");
    const auto expiresText = text("expires_at");
    if (!code || !token || !expiresText) {
      app::Logger::error(QStringLiteral("RequestFreeAccess: Missing required fields in response"));
      emit(AuthError{QStringLiteral("Invalid trial response from server"), QStringLiteral("invalid_trial_response")});
      co_return;
    }
    const QDateTime expiresAt = parseIso(*expiresText);
    if (!expiresAt.isValid()) {
      // Thrown before anything is stored; the general catch below reports it as a failed
      // activation.
      throw std::runtime_error("Trial expiry cannot be read");
    }
    // The package name is optional and lower-cased: "Basic" becomes "basic", and no name becomes
    // "maximum". An expiry 3 days and 23 hours away gives 3 remaining days.
    const AccessCode accessCode{*code, text("package_type").value_or(QStringLiteral("maximum")).toLower(), expiresAt,
                                wholeDaysBetween(shared->now(), expiresAt)};
    // The trial answer brings its own token, so fetchToken isn't needed here.
    co_await shared->records.writeAccessToken(*token);
    if (!op.current()) {
      co_return;
    }
    co_await shared->records.writeSignIn(accessCode, shared->now());
    if (!op.current()) {
      co_return;
    }
    emit(AuthAuthenticated{accessCode, shared->now(), accessCode.torAllowed()});
    shared->markSignedIn();
    co_await killSwitchStep(shared);
  } catch (const api::ApiException& error) {
    app::Logger::error(QStringLiteral("RequestFreeAccess: API error"), describeError(error));
    QString message = error.message;
    // Status or text is enough for a match, and this test comes first: a 403 saying "not enabled"
    // is reported as an ended trial.
    if (error.statusCode == 403 || error.message.contains(QStringLiteral("Trial period has ended"))) {
      message = QStringLiteral("Free trial period has ended. Please purchase a subscription.");
    } else if (error.statusCode == 503 || error.message.contains(QStringLiteral("not enabled"))) {
      message = QStringLiteral("Free trial is not available at this time.");
    }
    if (op.current()) {
      // The backend's error code is kept when there is one, even where the message was replaced.
      emit(AuthError{message, error.code.value_or(QStringLiteral("trial_error"))});
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("RequestFreeAccess: Unexpected error"), describeError(error));
    if (op.current()) {
      emit(AuthError{QStringLiteral("Failed to activate free trial. Please try again."),
                     QStringLiteral("unknown_error")});
    }
  }
}

}  // namespace zelk::auth
