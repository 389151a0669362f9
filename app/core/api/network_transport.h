#pragma once

#include "app/core/api/extra_roots.h"
#include "app/core/api/http_transport.h"

#include <QList>
#include <QSslCertificate>

#include <memory>

class QObject;
class QThread;

namespace zelk::api {

// HTTPS (and loopback HTTP) over Qt Network. Certificates are always verified: the
// system's trusted roots plus, when given, extra roots of our own (the stand-in
// backend's test CA). Plain HTTP to anything but loopback is refused unsent.
//
// Replies are taken on a thread of the transport's own, so a busy calling thread never lets
// Qt's network thread read on unchecked: a body past the limit is refused as it arrives.
// Requests resume on the thread that made the transport, which they must be sent from.
// Destroying the transport ends every request still running, as cancelled.
class NetworkTransport final : public HttpTransport {
 public:
  explicit NetworkTransport(ExtraRoots extraRoots = {});
  ~NetworkTransport() override;
  NetworkTransport(const NetworkTransport&) = delete;
  NetworkTransport& operator=(const NetworkTransport&) = delete;

  [[nodiscard]] QCoro::Task<TransportReply> perform(HttpRequest request, Duration connectTimeout,
                                                    std::optional<Duration> sendTimeout,
                                                    Duration receiveTimeout) override;

  // Loads the PEM roots in a file; an unreadable or empty file gives none.
  [[nodiscard]] static QList<QSslCertificate> loadRoots(const QString& pemFile);
  [[nodiscard]] static bool isAllowedOrigin(const QUrl& url);

 private:
  class Worker;
  struct Exchange;
  struct Flight;
  struct Awaiter;

  ExtraRoots _extraRoots;
  // Receives the finished exchanges on the calling thread.
  std::unique_ptr<QObject> _home;
  std::unique_ptr<QThread> _thread;
  // Lives on _thread, deleted there when it ends.
  Worker* _worker = nullptr;
};

}  // namespace zelk::api
