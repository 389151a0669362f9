// The stand-in backend: the backend's endpoints over HTTPS (or plain HTTP) on loopback,
// with state from a demo data file and faults that tests inject per path.
//
//   zelk_fake_backend --data demo_data.json [--port N] [--cert server.pem --key server.key | --plain]
//
// Prints "ready <port>" once it accepts connections.

#include "testing/fake_backend/backend_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <memory>

using zelk::testing::BackendService;
using zelk::testing::HttpAnswer;
using zelk::testing::HttpExchange;

namespace {

// 1,048,576 bytes, counted over the request line, headers and body together; a connection that
// sends more is aborted without an answer.
constexpr qsizetype kMaxRequestBytes = 1 << 20;

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      // Statuses not listed, which an injected fault may use, still need some text here; clients
      // go by the number.
      return "Status";
  }
}

// Reads one request per connection and answers it with "Connection: close".
class Connection : public QObject {
 public:
  // The socket is the parent, so its deleteLater on disconnect frees this object too. The service
  // is only referenced and must outlive the connection.
  Connection(QTcpSocket* socket, BackendService& service) : QObject(socket), _socket(socket), _service(service) {
    connect(socket, &QTcpSocket::readyRead, this, [this] { _read(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

 private:
  // Runs for each chunk that arrives. Until the request is complete it returns and parses the
  // buffer again from the start next time, so nothing but the buffer carries over between calls.
  void _read() {
    // Bytes that arrive after the first full request are ignored, including while a delayed answer
    // is pending.
    if (_done) {
      return;
    }
    _buffer += _socket->readAll();
    if (_buffer.size() > kMaxRequestBytes) {
      _socket->abort();
      return;
    }
    const auto headerEnd = _buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
      return;
    }
    const auto lines = _buffer.left(headerEnd).split('\n');
    const auto requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
      _socket->abort();
      return;
    }
    HttpExchange exchange;
    exchange.method = QString::fromLatin1(requestLine[0]);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      // Splitting at the newline leaves a carriage return at the end, which trimming removes.
      const auto line = lines[i].trimmed();
      const auto colon = line.indexOf(':');
      if (colon <= 0) {
        continue;
      }
      const auto name = QString::fromLatin1(line.left(colon).trimmed());
      const auto value = QString::fromUtf8(line.mid(colon + 1).trimmed());
      exchange.headers.append({name, value});
      if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
        length = value.toLongLong();
      }
    }
    // The 4 is the blank line's two CRLF pairs: with headerEnd at 100 and a length of 20, the
    // buffer must hold 124 bytes. Without a Content-Length header the length stays 0 and the body
    // is empty.
    if (_buffer.size() < headerEnd + 4 + length) {
      return;
    }
    _done = true;
    exchange.body = _buffer.mid(headerEnd + 4, length);
    const QUrl url(QString::fromLatin1(requestLine[1]));
    // The encoded form is kept beside the decoded one because an escaped slash inside a segment
    // can no longer be told from a separator after decoding.
    exchange.rawPath = url.path(QUrl::FullyEncoded);
    exchange.path = url.path(QUrl::FullyDecoded);
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
      exchange.query.append({key, value});
    }
    exchange.peerAddress = _socket->peerAddress().toString();

    const auto answer = _service.handle(exchange);
    // A delayed answer may come due after the client has gone; the guarded pointer is null by then
    // and nothing is sent.
    QPointer<QTcpSocket> socket = _socket;
    auto send = [socket, answer] {
      if (!socket) {
        return;
      }
      // Checked inside the sender, so a drop also waits for its delay, as when a backend hangs and
      // then cuts the connection.
      if (answer.drop) {
        socket->abort();
        return;
      }
      QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
      for (const auto& [name, value] : answer.headers) {
        out += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
      }
      // The length is taken from the body here, so answers need not carry their own.
      out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
      out += answer.body;
      socket->write(out);
      // Closes only after the pending bytes are written, whereas abort would discard them.
      socket->disconnectFromHost();
    };
    if (answer.delayMs > 0) {
      // The answer was copied into the lambda, as the local one is gone when the timer fires. With
      // the socket as context, the timer's call is dropped if the socket is destroyed first.
      QTimer::singleShot(answer.delayMs, socket, send);
    } else {
      send();
    }
  }

  QTcpSocket* _socket;
  BackendService& _service;
  QByteArray _buffer;
  bool _done = false;
};

}  // namespace

// Exits with 2 when the files or the server count are unusable and with 1 when the port cannot be
// opened. The ready line comes last, so a launcher that reads it can connect at once.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("data"), QStringLiteral("Demo data file."), QStringLiteral("file")});
  parser.addOption(
      {QStringLiteral("port"), QStringLiteral("Port (0 picks one)."), QStringLiteral("port"), QStringLiteral("0")});
  parser.addOption({QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."), QStringLiteral("file")});
  parser.addOption({QStringLiteral("key"), QStringLiteral("Server private key (PEM)."), QStringLiteral("file")});
  parser.addOption({QStringLiteral("plain"), QStringLiteral("Serve plain HTTP (loopback only).")});
  // How many servers the list serves, for trying long lists; ZELK_FAKE_SERVER_COUNT sets it too.
  parser.addOption({QStringLiteral("servers"), QStringLiteral("Number of servers to serve (at least the listed ones)."),
                    QStringLiteral("count"), qEnvironmentVariable("ZELK_FAKE_SERVER_COUNT", QStringLiteral("0"))});
  parser.process(app);

  QFile dataFile(parser.value(QStringLiteral("data")));
  if (!dataFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read the data file\n");
    return 2;
  }
  // Parsing with exceptions off gives a discarded value on bad JSON, which the object check below
  // refuses along with arrays and plain values.
  auto data = zelk::testing::Json::parse(dataFile.readAll().toStdString(), nullptr, false);
  if (!data.is_object()) {
    std::fprintf(stderr, "the data file is not a JSON object\n");
    return 2;
  }
  // A code the field cannot produce is one a user cannot sign in with.
  if (const auto misfits = BackendService::codesMisfittingEntryMask(data); !misfits.isEmpty()) {
    std::fprintf(stderr, "the data file's codes %s do not fit ZELK-XXXX-XXXX-XXXX\n",
                 qPrintable(misfits.join(QStringLiteral(", "))));
    return 2;
  }
  bool countOk = false;
  const int serverCount = parser.value(QStringLiteral("servers")).toInt(&countOk);
  // The flag catches text that is not a number, including a bad value from the environment
  // variable. The default of 0 passes and leaves the listed servers as they are.
  if (!countOk || serverCount < 0 || serverCount > 100000) {
    std::fprintf(stderr, "the server count must be a number from 0 to 100000\n");
    return 2;
  }
  // Declared before the server, so it is destroyed after it and the connections' references stay
  // valid to the end.
  BackendService service(BackendService::withServerCount(std::move(data), serverCount));

  std::unique_ptr<QTcpServer> server;
  if (parser.isSet(QStringLiteral("plain"))) {
    server = std::make_unique<QTcpServer>();
  } else {
    QFile certFile(parser.value(QStringLiteral("cert")));
    QFile keyFile(parser.value(QStringLiteral("key")));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read the certificate or key\n");
      return 2;
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    const auto chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty()) {
      std::fprintf(stderr, "no certificate in the certificate file\n");
      return 2;
    }
    ssl.setLocalCertificateChain(chain);
    ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
    // Clients are not asked for a certificate of their own; they still check the server's.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto sslServer = std::make_unique<QSslServer>();
    sslServer->setSslConfiguration(ssl);
    server = std::move(sslServer);
  }
  // A TLS connection joins the pending queue only after its handshake, so this signal, unlike
  // newConnection, comes when there is a socket to take. The loop empties the queue in case
  // several are waiting.
  QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [&server, &service] {
    while (auto* socket = server->nextPendingConnection()) {
      new Connection(socket, service);
    }
  });
  if (!server->listen(QHostAddress::LocalHost, quint16(parser.value(QStringLiteral("port")).toUInt()))) {
    std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server->errorString()));
    return 1;
  }
  // Reports the port actually bound, which differs from the requested one when that was 0.
  std::printf("ready %u\n", unsigned(server->serverPort()));
  // Output to a pipe is buffered in blocks, so without the flush the parent would wait for the
  // line until its timeout.
  std::fflush(stdout);
  return app.exec();
}
