/*
 * Hashes a fixed text with SHA-256 on the first call and returns the cached 64-digit hex string
 * afterwards.
 */
#include "app/core/security/device_fingerprint_service.h"

#include <QCryptographicHash>

namespace zelk::security {

QString DeviceFingerprintService::getFingerprint() {
  if (!_fingerprint) {
    _fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("unknown-platform"), QCryptographicHash::Sha256).toHex());
  }
  return *_fingerprint;
}

}  // namespace zelk::security
