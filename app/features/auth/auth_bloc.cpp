#include "app/features/auth/auth_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/api/interceptors/auth_failure_notifier.h"
#include "app/core/api/interceptors/token_acquisition_gate.h"
#include "app/core/security/nonce_generator.h"
#include "app/core/services/logger.h"
#include "app/features/vpn/settings/kill_switch_control_service.h"

#include <exception>
#include <stdexcept>

namespace zelk::auth {

namespace {
const QString kAccessCodeKey = QStringLiteral("access_code");
const QString kCodeDataKey = QStringLiteral("code_data");
const QString kAuthTimeKey = QStringLiteral("auth_time");
const QString kAccessTokenKey = QStringLiteral("access_token");
const QString kSessionIdKey = QStringLiteral("session_id");

const QString kServerError = QStringLiteral("Server error. Please try again later.");

using api::describeError;

// "<package>|<ISO expiry>|<days>". The expiry and the day count are read from the right, so
// a package name holding "|" stays whole.
AccessCode parseCodeData(const QString& code, const QString& codeData) {
  const QStringList parts = codeData.split(QLatin1Char('|'));
  if (parts.size() < 3) {
    throw std::runtime_error("Stored code data has fewer than three parts");
  }
  bool daysOk = false;
  const int days = parts.last().trimmed().toInt(&daysOk);
  const QDateTime expiresAt = parseIso(parts[parts.size() - 2]);
  if (!daysOk || !expiresAt.isValid()) {
    throw std::runtime_error("Stored code data cannot be read");
  }
  return AccessCode{code, parts.mid(0, parts.size() - 2).join(QLatin1Char('|')), expiresAt, days};
}

// What the online validation concluded.
enum class Verdict { refreshed, notValid, unmappable, failed };
}  // namespace

struct AuthBloc::Shared {
  AuthBlocDependencies deps;
  time::Clock* clock;
  AccessCodeMapper mapper;
  std::uint64_t generation = 0;

  [[nodiscard]] QDateTime now() const { return clock->now(); }

  void markSignedIn() const { deps.statusBridge->updateAuthentication(true, true); }
  void markSignedOut() const { deps.statusBridge->updateAuthentication(false, false); }
};

namespace {
using Shared = AuthBloc::Shared;

QCoro::Task<> storeAuth(std::shared_ptr<Shared> shared, AccessCode code) {
  auto store = shared->deps.secureStore;
  co_await store->write(kAccessCodeKey, code.code);
  co_await store->write(kCodeDataKey, code.packageType + QLatin1Char('|') + isoText(code.expiresAt) + QLatin1Char('|') +
                                          QString::number(code.remainingDays));
  co_await store->write(kAuthTimeKey, isoText(shared->now()));
}

QCoro::Task<> clearStoredAuth(std::shared_ptr<Shared> shared) {
  auto store = shared->deps.secureStore;
  for (const auto& key : {kAccessCodeKey, kCodeDataKey, kAuthTimeKey, kAccessTokenKey, kSessionIdKey}) {
    co_await store->remove(key);
  }
}

QCoro::Task<> storeToken(std::shared_ptr<Shared> shared, Json answer) {
  auto store = shared->deps.secureStore;
  const Json data = answer.is_object() && answer.contains("data") ? answer["data"] : Json();
  if (!data.is_object()) {
    co_return;
  }
  if (const auto it = data.find("access_token"); it != data.end() && it->is_string()) {
    co_await store->write(kAccessTokenKey, QString::fromStdString(it->get<std::string>()));
  }
  if (const auto it = data.find("session_id"); it != data.end() && it->is_string()) {
    co_await store->write(kSessionIdKey, QString::fromStdString(it->get<std::string>()));
  }
}

// Never signs anyone out: a missing or refusing native side is logged by the control service.
QCoro::Task<> killSwitchStep(std::shared_ptr<Shared> shared) {
  auto settings = shared->deps.killSwitchSettings;
  try {
    if (co_await settings->isKillSwitchEnabled()) {
      co_await vpn::KillSwitchControlService::enableKillSwitch();
    }
  } catch (const std::exception&) {
    // Already logged as "Failed to enable Windows kill switch"; the sign-in stands.
  }
}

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
    result.verdict = Verdict::failed;
  }
  co_return result;
}
}  // namespace

AuthBloc::AuthBloc(AuthBlocDependencies dependencies, time::Clock& clock)
    : Bloc(QStringLiteral("AuthBloc"), AuthInitial{}), _shared(std::make_shared<Shared>()) {
  _shared->deps = std::move(dependencies);
  _shared->clock = &clock;
  _shared->mapper = AccessCodeMapper(clock);
  on<CheckAuthStatus>([this](CheckAuthStatus e) { return _onCheckAuthStatus(e); });
  on<ValidateAccessCode>([this](ValidateAccessCode e) { return _onValidateAccessCode(std::move(e)); });
  on<Logout>([this](Logout e) { return _onLogout(e); });
  on<ClearAuthError>([this](ClearAuthError e) { return _onClearAuthError(e); });
  on<RefreshAuthStatus>([this](RefreshAuthStatus e) { return _onRefreshAuthStatus(e); });
  on<RequestFreeAccess>([this](RequestFreeAccess e) { return _onRequestFreeAccess(e); });
  _failureSubscription = api::AuthFailureNotifier::instance().listen([this](const QString&) { add(Logout{}); });
  _startExpiryCheckTimer();
}

AuthBloc::~AuthBloc() {
  _expiryTimer.cancel();
  _failureSubscription.cancel();
}

void AuthBloc::close() {
  _expiryTimer.cancel();
  _failureSubscription.cancel();
  Bloc::close();
}

void AuthBloc::_startExpiryCheckTimer() {
  _expiryTimer = _shared->clock->periodic(kRecheckInterval, [this] { add(RefreshAuthStatus{}); });
}

QCoro::Task<> AuthBloc::_onCheckAuthStatus(CheckAuthStatus) {
  const auto guard = this->guard();
  auto shared = _shared;
  const std::uint64_t generation = ++shared->generation;
  auto current = [&] { return guard && shared->generation == generation; };
  auto store = shared->deps.secureStore;

  // The expiry path: the stored keys go, and the tray learns the user is signed out.
  auto expire = [this, shared, current](AccessCode code) -> QCoro::Task<> {
    co_await clearStoredAuth(shared);
    if (!current()) {
      co_return;
    }
    emit(AuthExpired{std::move(code)});
    shared->markSignedOut();
  };

  try {
    const auto code = co_await store->read(kAccessCodeKey);
    const auto codeData = co_await store->read(kCodeDataKey);
    const auto authTimeText = co_await store->read(kAuthTimeKey);
    if (!current()) {
      co_return;
    }
    if (!code || !codeData || !authTimeText) {
      emit(AuthUnauthenticated{});
      shared->markSignedOut();
      co_return;
    }
    const AccessCode cached = parseCodeData(*code, *codeData);
    if (cached.isExpired(shared->now())) {
      co_await expire(cached);
      co_return;
    }

    if (!(co_await store->read(kAccessTokenKey))) {
      auto& gate = api::TokenAcquisitionGate::instance();
      gate.start();
      struct Close {
        api::TokenAcquisitionGate& gate;
        ~Close() { gate.complete(); }
      } close{gate};
      std::optional<int> refusedStatus;
      try {
        auto deviceId = shared->deps.deviceId;
        const QString id = co_await deviceId->getDeviceId();
        const Json answer = co_await shared->deps.api->getAuthToken(cached.code, id, deviceId->getDeviceName());
        if (!current()) {
          co_return;
        }
        co_await storeToken(shared, answer);
      } catch (const api::ApiException& error) {
        app::Logger::error(QStringLiteral("CheckAuthStatus: Failed to get JWT token"), describeError(error));
        refusedStatus = error.statusCode;
      } catch (const storage::SecureStoreError&) {
        throw;
      } catch (const std::exception& error) {
        app::Logger::error(QStringLiteral("CheckAuthStatus: Failed to get JWT token"), describeError(error));
      }
      if (refusedStatus == 401 || refusedStatus == 403) {
        gate.complete();
        co_await expire(cached);
        co_return;
      }
      if (refusedStatus && *refusedStatus >= 500) {
        if (current()) {
          emit(AuthError{kServerError, QStringLiteral("server_error")});
        }
        co_return;
      }
    }
    if (!current()) {
      co_return;
    }

    const QDateTime authTime = parseIso(*authTimeText);
    if (!authTime.isValid()) {
      throw std::runtime_error("Stored sign-in time cannot be read");
    }
    emit(AuthAuthenticated{cached, authTime, cached.torAllowed()});
    shared->markSignedIn();

    const Validation validation = co_await validateOnline(shared, cached.code);
    if (!current()) {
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
        bool stored = true;
        try {
          co_await storeAuth(shared, *validation.code);
        } catch (const std::exception& error) {
          // Signed in on the cached data, as for any other failure of this step.
          app::Logger::error(QStringLiteral("Failed to store refreshed access code"), describeError(error));
          stored = false;
        }
        if (!current()) {
          co_return;
        }
        if (stored) {
          emit(AuthAuthenticated{*validation.code, authTime, validation.code->torAllowed()});
        } else {
          emit(AuthAuthenticated{cached, authTime, cached.torAllowed()});
        }
        shared->markSignedIn();
        break;
      }
      case Verdict::failed:
        emit(AuthAuthenticated{cached, authTime, cached.torAllowed()});
        shared->markSignedIn();
        break;
    }
    co_await killSwitchStep(shared);
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Error checking auth status"), describeError(error));
    if (current()) {
      emit(AuthUnauthenticated{});
      shared->markSignedOut();
    }
  }
}

QCoro::Task<> AuthBloc::_onValidateAccessCode(ValidateAccessCode event) {
  const auto guard = this->guard();
  auto shared = _shared;
  const std::uint64_t generation = ++shared->generation;
  auto current = [&] { return guard && shared->generation == generation; };
  const QString code = event.code;
  emit(AuthValidating{code});

  try {
    auto api = shared->deps.api;
    const Json answer = co_await api->validateCode(code, security::NonceGenerator::generate());
    if (!current()) {
      co_return;
    }
    const auto dto = CodeValidationResponseDto::fromJson(answer);
    const auto response = shared->mapper.mapValidationResponse(dto);
    if (!response.data || !response.data->valid) {
      emit(AuthError{dto.error.value_or(QStringLiteral("Invalid access code")), QStringLiteral("invalid_code")});
      co_return;
    }
    const auto accessCode = shared->mapper.mapFromValidation(dto, code);
    if (!accessCode) {
      emit(AuthError{QStringLiteral("Failed to process access code"), QStringLiteral("processing_error")});
      co_return;
    }

    std::optional<api::ApiException> refused;
    try {
      auto deviceId = shared->deps.deviceId;
      const QString id = co_await deviceId->getDeviceId();
      const Json token = co_await api->getAuthToken(code, id, deviceId->getDeviceName());
      if (!current()) {
        co_return;
      }
      co_await storeToken(shared, token);
    } catch (const api::ApiException& error) {
      refused = error;
    } catch (const storage::SecureStoreError&) {
      throw;
    } catch (const std::exception&) {
      // Any other failure: go on without a token.
    }
    if (refused && refused->statusCode == 403) {
      if (current()) {
        emit(AuthError{QStringLiteral("Device limit reached. Please remove an old session from another device and "
                                      "try again."),
                       QStringLiteral("max_connections")});
      }
      co_return;
    }
    if (refused && refused->statusCode && *refused->statusCode >= 500) {
      app::Logger::error(QStringLiteral("Server error creating session: ") + refused->message);
      if (current()) {
        emit(AuthError{kServerError, QStringLiteral("server_error")});
      }
      co_return;
    }
    if (!current()) {
      co_return;
    }

    co_await storeAuth(shared, *accessCode);
    if (!current()) {
      co_return;
    }
    emit(AuthAuthenticated{*accessCode, shared->now(), accessCode->torAllowed()});
    shared->markSignedIn();
    co_await killSwitchStep(shared);
  } catch (const api::ApiException& error) {
    app::Logger::error(QStringLiteral("API error during code validation"), describeError(error));
    if (current()) {
      emit(AuthError{error.message, error.code});
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Unexpected error during code validation"), describeError(error));
    if (current()) {
      emit(AuthError{QStringLiteral("Failed to validate access code"), QStringLiteral("unknown_error")});
    }
  }
}

QCoro::Task<> AuthBloc::_onLogout(Logout) {
  const auto guard = this->guard();
  auto shared = _shared;
  const std::uint64_t generation = ++shared->generation;
  try {
    co_await clearStoredAuth(shared);
  } catch (const std::exception& error) {
    // The user is signed out in any case; the keys are tried again at the next sign-out.
    app::Logger::error(QStringLiteral("Failed to clear stored sign-in"), describeError(error));
  }
  if (!guard || shared->generation != generation) {
    co_return;
  }
  emit(AuthUnauthenticated{QStringLiteral("User logged out")});
  shared->markSignedOut();
}

QCoro::Task<> AuthBloc::_onClearAuthError(ClearAuthError) {
  if (std::holds_alternative<AuthError>(state())) {
    emit(AuthUnauthenticated{});
  }
  co_return;
}

QCoro::Task<> AuthBloc::_onRefreshAuthStatus(RefreshAuthStatus) {
  const auto* authenticated = std::get_if<AuthAuthenticated>(&state());
  if (authenticated == nullptr) {
    co_return;
  }
  const AuthAuthenticated signedIn = *authenticated;
  const auto guard = this->guard();
  auto shared = _shared;
  const std::uint64_t generation = shared->generation;
  auto current = [&] { return guard && shared->generation == generation; };

  Validation validation;
  if (signedIn.accessCode.isExpired(shared->now())) {
    validation.verdict = Verdict::notValid;
  } else {
    validation = co_await validateOnline(shared, signedIn.accessCode.code);
    if (!current()) {
      co_return;
    }
  }
  try {
    switch (validation.verdict) {
      case Verdict::unmappable:
        app::Logger::error(QStringLiteral("Failed to parse refreshed access code from validation response"));
        [[fallthrough]];
      case Verdict::notValid:
        co_await clearStoredAuth(shared);
        if (current()) {
          emit(AuthExpired{signedIn.accessCode});
          shared->markSignedOut();
        }
        break;
      case Verdict::refreshed:
        co_await storeAuth(shared, *validation.code);
        if (current()) {
          emit(AuthAuthenticated{*validation.code, signedIn.authTime, validation.code->torAllowed()});
        }
        break;
      case Verdict::failed:
        break;
    }
  } catch (const std::exception& error) {
    // The state stays as it is.
    app::Logger::error(QStringLiteral("Failed to refresh auth status"), describeError(error));
  }
}

QCoro::Task<> AuthBloc::_onRequestFreeAccess(RequestFreeAccess) {
  const auto guard = this->guard();
  auto shared = _shared;
  const std::uint64_t generation = ++shared->generation;
  auto current = [&] { return guard && shared->generation == generation; };
  emit(AuthValidating{QStringLiteral("trial")});

  try {
    auto deviceId = shared->deps.deviceId;
    auto api = shared->deps.api;
    const QString id = co_await deviceId->getDeviceId();
    const Json answer = co_await api->requestTrial(id);
    if (!current()) {
      co_return;
    }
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
      throw std::runtime_error("Trial expiry cannot be read");
    }
    const AccessCode accessCode{*code, text("package_type").value_or(QStringLiteral("maximum")).toLower(), expiresAt,
                                wholeDaysBetween(shared->now(), expiresAt)};
    co_await shared->deps.secureStore->write(kAccessTokenKey, *token);
    if (!current()) {
      co_return;
    }
    co_await storeAuth(shared, accessCode);
    if (!current()) {
      co_return;
    }
    emit(AuthAuthenticated{accessCode, shared->now(), accessCode.torAllowed()});
    shared->markSignedIn();
    co_await killSwitchStep(shared);
  } catch (const api::ApiException& error) {
    app::Logger::error(QStringLiteral("RequestFreeAccess: API error"), describeError(error));
    QString message = error.message;
    if (error.statusCode == 403 || error.message.contains(QStringLiteral("Trial period has ended"))) {
      message = QStringLiteral("Free trial period has ended. Please purchase a subscription.");
    } else if (error.statusCode == 503 || error.message.contains(QStringLiteral("not enabled"))) {
      message = QStringLiteral("Free trial is not available at this time.");
    }
    if (current()) {
      emit(AuthError{message, error.code.value_or(QStringLiteral("trial_error"))});
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("RequestFreeAccess: Unexpected error"), describeError(error));
    if (current()) {
      emit(AuthError{QStringLiteral("Failed to activate free trial. Please try again."),
                     QStringLiteral("unknown_error")});
    }
  }
}

}  // namespace zelk::auth
