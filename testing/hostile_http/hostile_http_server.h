#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace zelk::testing {

// A loopback server that answers every request in one hostile way, over TLS when given the
// test CA's folder. Large bodies are written only as fast as the client takes them, so the
// server itself holds little.
class HostileHttpServer : public QObject {
  Q_OBJECT

 public:
  enum class Mode {
    // {"success":true,"data": followed by `depth` '[' and as many ']', then '}'.
    deep,
    // Announces `size` bytes and sends them.
    sized,
    // Chunked, `size` bytes in 64 KB chunks.
    chunked,
    // Announces `size` bytes and sends one every `interval`.
    trickle,
    // Announces `size` bytes, sends half of them and closes.
    truncated,
    // Chunked, the first chunk's size near 2^63.
    chunkOverflow,
  };

  struct Options {
    Mode mode = Mode::sized;
    qint64 size = 1024;
    int depth = 100'000;
    std::chrono::milliseconds interval{2000};
    // Repeated to fill a body.
    QByteArray pattern = QByteArrayLiteral("vless://u@h.example:443?type=tcp#x\n");
    QString contentType = QStringLiteral("application/json");
    // Over TLS, offers h2 by ALPN; a client that takes it gets the sized or chunked answer (as
    // a body of no announced length) in HTTP/2 frames, sent as fast as the client's flow-control
    // windows allow. Other modes, and clients that do not ask for h2, get HTTP/1.1.
    bool http2 = false;
  };

  // Plain HTTP when `certFolder` is empty; else TLS with its server.pem and server.key.
  explicit HostileHttpServer(Options options, const QString& certFolder = {}, QObject* parent = nullptr);
  ~HostileHttpServer() override;

  [[nodiscard]] QUrl origin() const;
  // Body bytes handed to sockets so far, over every connection. The counters may be read from
  // any thread.
  [[nodiscard]] qint64 bodyBytesSent() const { return _sent; }
  [[nodiscard]] int connections() const { return _connections; }
  // Connections that spoke HTTP/2.
  [[nodiscard]] int http2Connections() const { return _http2Connections; }
  // The largest flow-control windows an HTTP/2 client gave: of its streams (announced in its
  // settings) and of the whole connection (the initial one and its updates, less nothing sent).
  [[nodiscard]] qint64 largestStreamWindow() const { return _largestStreamWindow; }
  [[nodiscard]] qint64 largestConnectionWindow() const { return _largestConnectionWindow; }

 private:
  struct Client;

  void _onConnection(QTcpSocket* socket);
  void _answer(const std::shared_ptr<Client>& client);
  void _pump(const std::shared_ptr<Client>& client);
  void _readHttp2(const std::shared_ptr<Client>& client);
  void _pumpHttp2(const std::shared_ptr<Client>& client);

  Options _options;
  bool _tls = false;
  QTcpServer* _server = nullptr;
  QByteArray _block;
  std::atomic<qint64> _sent = 0;
  std::atomic<int> _connections = 0;
  std::atomic<int> _http2Connections = 0;
  std::atomic<qint64> _largestStreamWindow = 0;
  std::atomic<qint64> _largestConnectionWindow = 0;
};

// A HostileHttpServer on a thread of its own, as a peer on another machine would be: the client
// under test gets no help from a server that can only send while the client's thread is idle.
class HostileHttpServerThread {
 public:
  explicit HostileHttpServerThread(HostileHttpServer::Options options, const QString& certFolder = {});
  ~HostileHttpServerThread();
  HostileHttpServerThread(const HostileHttpServerThread&) = delete;
  HostileHttpServerThread& operator=(const HostileHttpServerThread&) = delete;

  // Its origin and counters; nothing else of it is for this thread.
  [[nodiscard]] const HostileHttpServer& server() const { return *_server; }
  [[nodiscard]] QUrl origin() const { return _origin; }

 private:
  QThread _thread;
  QObject _anchor;
  HostileHttpServer* _server = nullptr;
  QUrl _origin;
};

}  // namespace zelk::testing
