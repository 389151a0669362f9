/*
 * Asks the backend to end a VPN session and turns its answer, or an exception, into a status the
 * caller can act on. terminateSession makes one attempt and hands any retry back as data;
 * terminateAbandoned builds on it and keeps the session registry in step with the outcome.
 * retryLater bypasses both and calls the API client directly after a delay.
 */
#include "app/features/vpn/bloc/vpn_session_manager.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"
#include "app/features/vpn/bloc/timed_wait.h"
#include "foundation/failure/ignored_failure.h"

namespace zelk::vpn {

// The error case leaves the switch, so it shares the final return with any value outside the enum.
QString wireText(DisconnectionReason reason) {
  switch (reason) {
    case DisconnectionReason::userRequested:
      return QStringLiteral("user_request");
    case DisconnectionReason::serverSwitch:
      return QStringLiteral("server_switch");
    case DisconnectionReason::error:
      break;
  }
  return QStringLiteral("connection_error");
}

QString toString(DisconnectionReason reason) {
  switch (reason) {
    case DisconnectionReason::userRequested:
      return QStringLiteral("DisconnectionReason.userRequested");
    case DisconnectionReason::serverSwitch:
      return QStringLiteral("DisconnectionReason.serverSwitch");
    case DisconnectionReason::error:
      break;
  }
  return QStringLiteral("DisconnectionReason.error");
}

namespace {
SessionTerminationResult statusOnly(SessionTerminationStatus status) {
  SessionTerminationResult result;
  result.status = status;
  return result;
}
}  // namespace

VpnSessionManager::VpnSessionManager(std::shared_ptr<api::SessionApiMixin> api, time::Clock& clock,
                                     time::Duration limit)
    : _api(std::move(api)), _clock(clock), _limit(limit) {}

// maxRetries is only compared with zero and isn't returned, so a caller that repeats the call must
// lower it itself. accessCode isn't sent to the backend; it is just handed back in a willRetry
// result.
QCoro::Task<SessionTerminationResult> VpnSessionManager::terminateSession(QString accessCode,
                                                                          DisconnectionReason reason, QString sessionId,
                                                                          int maxRetries) {
  const auto retry = [&] {
    SessionTerminationResult result;
    result.status = SessionTerminationStatus::willRetry;
    result.sessionId = sessionId;
    result.accessCode = accessCode;
    result.reason = reason;
    return result;
  };
  QString failure;
  try {
    co_await awaitWithin(_api->terminateSession(sessionId, wireText(reason)), _limit, _clock);
    co_return SessionTerminationResult();
  } catch (const api::ApiException& error) {
    // A missing status code becomes 0, which matches none of the status tests below, so only the
    // class name or code can then mark the error as transient. With maxRetries 1, a 503 gives
    // willRetry and a 400 gives failed; with maxRetries 0, both give failed.
    const int status = error.statusCode.value_or(0);
    if (status == 401 || status == 403 || status == 404) {
      co_return statusOnly(SessionTerminationStatus::alreadyTerminated);
    }
    const bool transient = error.className() == QLatin1String("TimeoutException") ||
                           error.code == QStringLiteral("timeout") || status >= 500;
    if (transient && maxRetries > 0) {
      co_return retry();
    }
    {
      app::Logger::error(QStringLiteral("Session termination failed permanently: %1 (statusCode: %2)")
                             .arg(error.message, error.statusCode ? QString::number(status) : QStringLiteral("null")));
      auto result = statusOnly(SessionTerminationStatus::failed);
      result.error = error.message;
      co_return result;
    }
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("unknown failure");
  }
  // Failures that aren't an ApiException arrive here from both handlers and count as transient
  // whatever their type.
  if (maxRetries > 0) {
    co_return retry();
  }
  app::Logger::error(QStringLiteral("Session termination failed: %1").arg(failure));
  auto result = statusOnly(SessionTerminationStatus::failed);
  result.error = failure;
  co_return result;
}

QCoro::Task<> VpnSessionManager::terminateAbandoned(std::shared_ptr<app::SessionRegistryService> registry,
                                                    QString accessCode, QString sessionId, bool enterFirst) {
  // Recording the session before the request keeps its id in the registry if the termination
  // doesn't succeed.
  if (enterFirst) {
    co_await registry->addSession(sessionId);
  }
  const auto result = co_await terminateSession(accessCode, DisconnectionReason::error, sessionId, 2);
  if (result.status == SessionTerminationStatus::success ||
      result.status == SessionTerminationStatus::alreadyTerminated) {
    co_await registry->removeSession(sessionId);
  } else {
    // A willRetry result lands here too and carries no error text, hence the empty fallback.
    app::Logger::error(QStringLiteral("Failed to terminate orphaned session"), result.error.value_or(QString()));
  }
}

// Being static and holding its own shared_ptr, the coroutine can outlast the manager, but the
// clock is a reference and must live until the sleep ends.
QCoro::Task<> VpnSessionManager::retryLater(std::shared_ptr<api::SessionApiMixin> api, time::Clock& clock,
                                            time::Duration delay, QString sessionId) {
  co_await clock.sleep(delay);
  // The sleep sits outside this try, so an exception from it would still reach the task.
  try {
    co_await api->terminateSession(sessionId, wireText(DisconnectionReason::userRequested));
  } catch (...) {
    failure::ignore(QStringLiteral("Terminating the session again later"));
  }
}

}  // namespace zelk::vpn
