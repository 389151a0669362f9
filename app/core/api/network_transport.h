#pragma once

#include "app/core/api/http_transport.h"

#include <QList>
#include <QSslCertificate>

#include <memory>

class QNetworkAccessManager;

namespace zelk::api {

// HTTPS (and loopback HTTP) over Qt Network. Certificates are always verified: the
// system's trusted roots plus, when given, extra roots of our own (the stand-in
// backend's test CA). Plain HTTP to anything but loopback is refused unsent.
class NetworkTransport final : public HttpTransport {
 public:
  explicit NetworkTransport(QList<QSslCertificate> extraRoots = {});
  ~NetworkTransport() override;

  [[nodiscard]] QCoro::Task<TransportReply> perform(HttpRequest request, Duration connectTimeout,
                                                    std::optional<Duration> sendTimeout,
                                                    Duration receiveTimeout) override;

  // Loads the PEM roots in a file; an unreadable or empty file gives none.
  [[nodiscard]] static QList<QSslCertificate> loadRoots(const QString& pemFile);
  [[nodiscard]] static bool isAllowedOrigin(const QUrl& url);

 private:
  std::unique_ptr<QNetworkAccessManager> _manager;
  QList<QSslCertificate> _extraRoots;
};

}  // namespace zelk::api
