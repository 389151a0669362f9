/*
 * Turns an exception or a failed HTTP request into one flat diagnostic record and writes that
 * record as JSON. Both factories fill their own part, then share the steps that stamp the time and
 * id and copy device and context facts out of loosely typed JSON maps. Header values and bodies
 * are replaced by the marker while the record is built, so toJson does no masking of its own.
 * Nothing walks the struct: a new field has to be added to toJson by hand.
 */
#include "app/shared/models/debug_error_info.h"

#include "app/core/api/api_exception.h"
#include "foundation/failure/failure_text.h"
#include "foundation/time/clock.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace zelk::shared {

namespace {

// An ApiException reports its own name through className. For other types the dynamic type is
// used, so a std::runtime_error passed as std::exception& reads "std::runtime_error".
QString typeName(const std::exception& error) {
  if (const auto* api = dynamic_cast<const api::ApiException*>(&error)) {
    return api->className();
  }
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. When it fails, the
  // mangled name is used as it is.
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                        &std::free);
  return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

// A missing key, a null or a number gives nullopt instead of a JSON type exception. The contains
// check has to come before operator[], which on a const object requires the key to exist.
std::optional<QString> text(const Json& map, const char* key) {
  if (map.is_object() && map.contains(key) && map[key].is_string()) {
    return QString::fromStdString(map[key].get<std::string>());
  }
  return std::nullopt;
}

// Time comes from the global clock, so a test can fix it. The id is that time as epoch
// milliseconds in decimal: it marks a moment and is not a random or counted value.
void stamp(DebugErrorInfo& info) {
  const auto& clock = time::Clock::global();
  info.timestamp = clock.now();
  info.errorId = QString::number(clock.now().toMSecsSinceEpoch());
}

void fillDeviceAndContext(DebugErrorInfo& info, const Json& device, const Json& context) {
  info.osName = text(device, "osName");
  info.osVersion = text(device, "osVersion");
  info.deviceModel = text(device, "deviceModel");
  info.deviceManufacturer = text(device, "deviceManufacturer");
  info.appVersion = text(device, "appVersion");
  info.appBuildNumber = text(device, "appBuildNumber");
  // The context calls this "state", while the field and the JSON output call it vpnState.
  info.vpnState = text(context, "state");
  info.serverName = text(context, "serverName");
  info.serverId = text(context, "serverId");
  info.serverCountry = text(context, "serverCountry");
  info.sessionId = text(context, "sessionId");
  info.assignedIp = text(context, "assignedIp");
  // A missing or non-boolean flag leaves the field empty, which keeps "not known" apart from
  // false.
  if (context.is_object() && context.contains("torEnabled") && context["torEnabled"].is_boolean()) {
    info.torEnabled = context["torEnabled"].get<bool>();
  }
}

// Keeps the header names and drops the values. With asLists a name maps to a one-element array,
// ["[redacted]"], otherwise to the plain string. A name that occurs twice in the entries ends up
// as one key, because the second assignment overwrites the first.
Json maskedHeaders(const api::HttpHeaders& headers, bool asLists) {
  Json masked = Json::object();
  for (const auto& [name, value] : headers.entries()) {
    Q_UNUSED(value);
    const auto key = name.toStdString();
    if (asLists) {
      masked[key] = Json::array({DebugErrorInfo::kRedacted.toStdString()});
    } else {
      masked[key] = DebugErrorInfo::kRedacted.toStdString();
    }
  }
  return masked;
}

// An empty value becomes an explicit JSON null, so its key still appears in the output.
Json optionalText(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }

template <typename T>
Json optionalJson(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

DebugErrorInfo DebugErrorInfo::fromException(const std::exception& error, std::optional<QString> stackTrace,
                                             const Json& deviceMap, std::optional<QString> code, const Json& context) {
  DebugErrorInfo info;
  info.errorType = typeName(error);
  info.message = failure::textOf(error);
  info.code = std::move(code);
  info.stackTrace = std::move(stackTrace);
  stamp(info);
  fillDeviceAndContext(info, deviceMap, context);
  return info;
}

DebugErrorInfo DebugErrorInfo::fromRequestError(const api::HttpFailure& failure, const Json& deviceMap,
                                                std::optional<QString> code, const Json& context) {
  DebugErrorInfo info;
  info.errorType = QStringLiteral("HttpFailure (%1)").arg(api::failureKindName(failure.kind));
  info.message = failure.message.isEmpty() ? QStringLiteral("Unknown network error") : failure.message;
  info.code = std::move(code);
  if (!failure.stackTrace.isEmpty()) {
    info.stackTrace = failure.stackTrace;
  }
  stamp(info);
  const auto& request = failure.request;
  // Origin and path only: the query and a one-time token in the path stay out.
  auto url = request.uri.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::RemovePath);
  info.requestUrl = url.toString() + api::redactedPath(request.uri.path(QUrl::FullyEncoded));
  info.requestMethod = request.method;
  info.requestHeaders = maskedHeaders(request.headers, false);
  // Only the presence of a body is recorded: the marker when there was one, an empty field
  // otherwise.
  if (request.body) {
    info.requestBody = kRedacted.toStdString();
  }
  if (failure.response) {
    info.responseStatusCode = failure.response->statusCode;
    info.responseHeaders = maskedHeaders(failure.response->headers, true);
    if (!failure.response->body.is_null()) {
      info.responseBody = kRedacted.toStdString();
    }
  } else {
    // Without a reply the headers are an empty object rather than null; the status code and body
    // stay empty.
    info.responseHeaders = Json::object();
  }
  fillDeviceAndContext(info, deviceMap, context);
  return info;
}

Json DebugErrorInfo::toJson() const {
  // Json is an ordered_json, so the order of these assignments is the key order of the output.
  Json json = Json::object();
  json["errorType"] = errorType.toStdString();
  json["message"] = message.toStdString();
  json["code"] = optionalText(code);
  // Local wall-clock time without a zone offset, such as 2026-01-31T12:00:00.250. The errorId
  // holds the moment independently of the zone.
  json["timestamp"] = timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  json["errorId"] = errorId.toStdString();
  json["stackTrace"] = optionalText(stackTrace);
  json["requestUrl"] = optionalText(requestUrl);
  json["requestMethod"] = optionalText(requestMethod);
  json["requestHeaders"] = optionalJson(requestHeaders);
  json["requestBody"] = optionalJson(requestBody);
  json["responseStatusCode"] = optionalJson(responseStatusCode);
  json["responseHeaders"] = optionalJson(responseHeaders);
  json["responseBody"] = optionalJson(responseBody);
  json["osName"] = optionalText(osName);
  json["osVersion"] = optionalText(osVersion);
  json["deviceModel"] = optionalText(deviceModel);
  json["deviceManufacturer"] = optionalText(deviceManufacturer);
  json["appVersion"] = optionalText(appVersion);
  json["appBuildNumber"] = optionalText(appBuildNumber);
  json["vpnState"] = optionalText(vpnState);
  json["serverName"] = optionalText(serverName);
  json["serverId"] = optionalText(serverId);
  json["serverCountry"] = optionalText(serverCountry);
  json["sessionId"] = optionalText(sessionId);
  json["assignedIp"] = optionalText(assignedIp);
  json["torEnabled"] = optionalJson(torEnabled);
  // Neither factory sets this field or the four after it; they are null unless a caller fills them
  // before calling toJson.
  json["additionalContext"] = optionalJson(additionalContext);
  json["tunnelLogs"] = optionalJson(tunnelLogs);
  json["appGroupSnapshot"] = optionalJson(appGroupSnapshot);
  json["vpnFailureReason"] = optionalJson(vpnFailureReason);
  json["connectionAttempts"] = optionalJson(connectionAttempts);
  return json;
}

}  // namespace zelk::shared
