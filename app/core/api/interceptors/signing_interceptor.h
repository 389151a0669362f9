/*
 * Signing runs in onRequest, which strips old signature headers, gets the key through _getKey and
 * signs with the current time and a new nonce. Exceptions from these steps are caught there, so
 * signing trouble does not reject the request.
 */
#pragma once

#include "app/core/api/interceptor.h"
#include "app/core/security/device_fingerprint_service.h"
#include "app/core/security/signing_key_source.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace zelk::api {

// Adds "X-Timestamp", "X-Nonce", "X-Body-Hash", "X-Signature" and "X-Device-Id" to
// every request when a signing key can be had; otherwise the request goes unsigned.
class SigningInterceptor final : public Interceptor {
 public:
  SigningInterceptor(std::shared_ptr<security::DeviceFingerprintService> fingerprint,
                     std::shared_ptr<security::SigningKeySource> keySource, time::Clock& clock = time::Clock::global());

  [[nodiscard]] QCoro::Task<RequestStep> onRequest(HttpRequest request) override;

  // onRequest writes these by index, so the order matters: 0 takes the timestamp, 3 the signature.
  static inline const QStringList kHeaders = {QStringLiteral("X-Timestamp"), QStringLiteral("X-Nonce"),
                                              QStringLiteral("X-Body-Hash"), QStringLiteral("X-Signature"),
                                              QStringLiteral("X-Device-Id")};

 private:
  [[nodiscard]] QCoro::Task<QByteArray> _getKey();

  std::shared_ptr<security::DeviceFingerprintService> _fingerprint;
  std::shared_ptr<security::SigningKeySource> _keySource;
  time::Clock& _clock;
  // Set by the first successful fetch; until then, each request asks the source again.
  std::optional<QByteArray> _key;
  QSet<QString> _reportedFailures;
};

}  // namespace zelk::api
