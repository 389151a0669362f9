/*
 * Turns a failure and the current connection into one debug record. createDebugErrorInfo() takes a
 * snapshot through the injected function, flattens it with contextOf(), waits for the device
 * details, then sorts the error by type to choose how the record is built.
 */
#include "app/features/vpn/bloc/diagnostics_handler.h"

#include <stdexcept>

#include "app/core/api/api_exception.h"
#include "app/core/api/http_types.h"
#include "app/shared/services/device_info_collector.h"

namespace zelk::vpn {

QString stateName(const VpnState& state) {
  // Indexed by the variant's alternative number, so the order must match the alternatives of
  // VpnState. The assertion below checks only the count; two swapped names would still compile.
  static const char* const kNames[] = {
      "VpnInitial",      "VpnConnecting", "VpnConnected",          "VpnDisconnecting",      "VpnDisconnected",
      "VpnReconnecting", "VpnError",      "VpnPermissionRequired", "VpnMacOSLocationError", "VpnSwitchingServer"};
  static_assert(std::size(kNames) == std::variant_size_v<VpnState>);
  return QString::fromLatin1(kNames[state.index()]);
}

DiagnosticsHandler::DiagnosticsHandler(std::function<ConnectionSnapshot()> snapshot) : _snapshot(std::move(snapshot)) {}

shared::Json DiagnosticsHandler::contextOf(const ConnectionSnapshot& snapshot) {
  shared::Json context = shared::Json::object();
  context["state"] = stateName(snapshot.state).toStdString();
  if (snapshot.server) {
    context["serverName"] = snapshot.server->displayName().toStdString();
    context["serverId"] = snapshot.server->id.toStdString();
    context["serverCountry"] = snapshot.server->country.toStdString();
  }
  if (snapshot.sessionId) {
    context["sessionId"] = snapshot.sessionId->toStdString();
  }
  if (snapshot.assignedIp) {
    context["assignedIp"] = snapshot.assignedIp->toStdString();
  }
  // The key is left out when Tor is off, so its absence stands for false.
  if (snapshot.useTor) {
    context["torEnabled"] = true;
  }
  return context;
}

QCoro::Task<shared::DebugErrorInfo> DiagnosticsHandler::createDebugErrorInfo(std::optional<QString> code,
                                                                             std::exception_ptr error,
                                                                             QString stackTrace) {
  // Taken before the first wait, so the record keeps the connection as it was at the call even if
  // the state moves on during device collection.
  const auto context = contextOf(_snapshot());
  const auto device = co_await shared::DeviceInfoCollector::instance().collect();
  try {
    // Rethrowing lets the handlers below see the concrete type. A null pointer must not be
    // rethrown, so it becomes a runtime_error with a generic text.
    if (error) {
      std::rethrow_exception(error);
    }
    throw std::runtime_error("Unknown error");
  } catch (const api::HttpFailure& failure) {
    co_return shared::DebugErrorInfo::fromRequestError(failure, device, code, context);
  } catch (const api::ApiException& exception) {
    if (exception.data) {
      // The caller's code wins; the exception's own code fills in only when none was given.
      co_return shared::DebugErrorInfo::fromRequestError(*exception.data, device, code ? code : exception.code,
                                                         context);
    }
    co_return shared::DebugErrorInfo::fromException(exception, stackTrace, device, code, context);
  } catch (const std::exception& exception) {
    co_return shared::DebugErrorInfo::fromException(exception, stackTrace, device, code, context);
  } catch (...) {
    co_return shared::DebugErrorInfo::fromException(std::runtime_error("Unknown error"), stackTrace, device, code,
                                                    context);
  }
}

}  // namespace zelk::vpn
