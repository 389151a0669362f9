#include "app/core/api/interceptors/signing_interceptor.h"

#include "app/core/security/request_signer.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace zelk::api {

namespace {
Q_LOGGING_CATEGORY(lcSigning, "zelk.api.signing")
}  // namespace

SigningInterceptor::SigningInterceptor(std::shared_ptr<security::DeviceFingerprintService> fingerprint,
                                       std::shared_ptr<security::SigningKeySource> keySource, time::Clock& clock)
    : _fingerprint(std::move(fingerprint)), _keySource(std::move(keySource)), _clock(clock) {}

QCoro::Task<QByteArray> SigningInterceptor::_getKey() {
  if (_key) {
    // A copy: QCoro 0.8 moves from a returned lvalue, which would empty the member.
    co_return QByteArray(*_key);
  }
  const auto key = co_await _keySource->getSigningKey();
  if (!key || key->isEmpty()) {
    throw std::runtime_error("Native signing key unavailable");
  }
  // Kept only in memory; never logged or stored.
  _key = *key;
  co_return *key;
}

QCoro::Task<RequestStep> SigningInterceptor::onRequest(HttpRequest request) {
  // A resend must not carry the previous attempt's signature.
  for (const auto& name : kHeaders) {
    request.headers.remove(name);
  }
  QString error;
  try {
    const auto key = co_await _getKey();
    const auto fingerprint = _fingerprint->getFingerprint();
    const auto signature =
        security::RequestSigner::sign(key, request.method, request.uri.path(QUrl::FullyEncoded), request.bodyBytes(),
                                      _clock.now().toSecsSinceEpoch(), security::RequestSigner::newNonce());
    request.headers.set(kHeaders[0], signature.timestamp);
    request.headers.set(kHeaders[1], signature.nonce);
    request.headers.set(kHeaders[2], signature.bodyHash);
    request.headers.set(kHeaders[3], signature.signature);
    request.headers.set(kHeaders[4], fingerprint);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  // No host offers the key (no deliverable implements that side): worth one line per reason
  // and run, not an error on every request.
  if (!error.isNull() && !_reportedFailures.contains(error)) {
    _reportedFailures.insert(error);
    qCInfo(lcSigning).noquote() << "Failed to sign request: " + error +
                                       " (requests go unsigned; said once for this reason)";
  }
  co_return PassRequest{std::move(request)};
}

}  // namespace zelk::api
