/*
 * Implements the header list, the body text and the failure descriptions used by the HTTP client.
 * Header lookups share one case-insensitive comparison over an ordered list that may hold a name
 * more than once. HttpFailure builds its text from failureKindName, and toString adds the path
 * after redactedPath has masked it.
 */
#include "app/core/api/http_types.h"

namespace zelk::api {

// With entries A:1, B:2, a:3, setting "a" to 9 leaves A:9, B:2: the first match keeps its place
// and its original spelling, and later matches are erased.
void HttpHeaders::set(const QString& name, const QString& value) {
  bool placed = false;
  for (auto it = _entries.begin(); it != _entries.end();) {
    if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
      if (!placed) {
        it->second = value;
        placed = true;
        ++it;
      } else {
        it = _entries.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!placed) {
    _entries.append({name, value});
  }
}

void HttpHeaders::remove(const QString& name) {
  _entries.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool HttpHeaders::contains(const QString& name) const { return value(name).has_value(); }

// Returns the first match when a name is repeated; values gives them all.
std::optional<QString> HttpHeaders::value(const QString& name) const {
  for (const auto& entry : _entries) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
      return entry.second;
    }
  }
  return std::nullopt;
}

QStringList HttpHeaders::values(const QString& name) const {
  QStringList result;
  for (const auto& entry : _entries) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
      result.append(entry.second);
    }
  }
  return result;
}

// A body holding JSON null is still a body and yields the text "null".
QByteArray HttpRequest::bodyBytes() const {
  if (!body) {
    return {};
  }
  return QByteArray::fromStdString(body->dump());
}

QString failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::connectionTimeout:
      return QStringLiteral("connectionTimeout");
    case FailureKind::sendTimeout:
      return QStringLiteral("sendTimeout");
    case FailureKind::receiveTimeout:
      return QStringLiteral("receiveTimeout");
    case FailureKind::badCertificate:
      return QStringLiteral("badCertificate");
    case FailureKind::badResponse:
      return QStringLiteral("badResponse");
    case FailureKind::cancelled:
      // This text differs from the enumerator's name.
      return QStringLiteral("cancel");
    case FailureKind::connectionError:
      return QStringLiteral("connectionError");
    case FailureKind::unknown:
      return QStringLiteral("unknown");
  }
  // Reached only by a value outside the enumeration.
  return QStringLiteral("unknown");
}

QString redactedPath(const QString& path) {
  static const QString kQrConfirm = QStringLiteral("/auth/qr/confirm/");
  const auto at = path.indexOf(kQrConfirm);
  if (at < 0) {
    return path;
  }
  // Everything after the marker is dropped, so "/auth/qr/confirm/abc/x" becomes
  // "/auth/qr/confirm/[redacted]".
  return path.left(at + kQrConfirm.size()) + QStringLiteral("[redacted]");
}

HttpFailure::HttpFailure(FailureKind kind_, HttpRequest request_, QString message_)
    : kind(kind_), request(std::move(request_)), message(std::move(message_)) {
  // Stored once so that what() can return a pointer that lives as long as the exception; later
  // changes to kind or message show up in toString but not here.
  _what = QStringLiteral("HttpFailure [%1]: %2").arg(failureKindName(kind), message).toStdString();
}

QString HttpFailure::toString() const {
  auto text = QStringLiteral("HttpFailure [%1]: %2 (%3 %4)")
                  .arg(failureKindName(kind), message, request.method, redactedPath(request.path));
  if (response && response->statusCode) {
    text += QStringLiteral(" status %1").arg(*response->statusCode);
  }
  return text;
}

}  // namespace zelk::api
