#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>

namespace zelk::testing {

using Json = nlohmann::ordered_json;

struct HttpExchange {
  QString method;
  QString path;  // decoded path, no query
  QString rawPath;
  QList<QPair<QString, QString>> query;
  QList<QPair<QString, QString>> headers;
  QByteArray body;
  QString peerAddress;

  [[nodiscard]] QString header(const QString& name) const;
  // The raw path's non-empty segments, each decoded on its own.
  [[nodiscard]] QStringList segments() const;
};

struct HttpAnswer {
  int status = 200;
  QList<QPair<QString, QString>> headers;
  QByteArray body;
  int delayMs = 0;
  // Close the connection without answering.
  bool drop = false;

  static HttpAnswer json(int status, const Json& body);
};

// The stand-in backend's state and routes. Single-threaded.
class BackendService {
 public:
  explicit BackendService(Json demoData);

  // The demo data with its server list grown to `count` servers (never shrunk): the listed
  // ones first, then made-up ones in turn over a table of countries, each with its own id
  // and latency, on the loopback address like the listed ones.
  [[nodiscard]] static Json withServerCount(Json demoData, int count);

  // Whether the code entry field can produce `code`: ZELK-XXXX-XXXX-XXXX, X a capital letter
  // or digit, and no "ZELK" right after the prefix (the field takes that for the prefix again).
  [[nodiscard]] static bool fitsEntryMask(const QString& code);
  // The data's codes that a user could not type.
  [[nodiscard]] static QStringList codesMisfittingEntryMask(const Json& demoData);

  [[nodiscard]] HttpAnswer handle(const HttpExchange& exchange);

 private:
  struct Code {
    Json record;
    QDateTime expiresAt;
  };
  struct AccountSession {
    QString id;
    QString code;
    QString deviceId;
    QString deviceName;
    QString ipAddress;
    QDateTime createdAt;
    bool revoked = false;
  };
  struct Fault {
    QString method;     // empty: any
    int remaining = 1;  // -1: always
    HttpAnswer answer;
  };

  HttpAnswer _route(const HttpExchange& exchange);
  HttpAnswer _control(const HttpExchange& exchange);
  std::optional<HttpAnswer> _takeFault(const HttpExchange& exchange);
  void _reset();

  // Resolves the bearer to its account session, or gives the 401 answer.
  std::optional<HttpAnswer> _authorize(const HttpExchange& exchange, AccountSession** session);

  HttpAnswer _validate(const Json& body);
  HttpAnswer _token(const HttpExchange& exchange, const Json& body);
  HttpAnswer _trial(const HttpExchange& exchange, const Json& body);
  HttpAnswer _listAccountSessions(const AccountSession& current);
  HttpAnswer _revoke(const AccountSession& current, const QString& id);
  HttpAnswer _qrConfirm(const QString& token);
  HttpAnswer _servers(const HttpExchange& exchange);
  HttpAnswer _createSession(const AccountSession& current, const Json& body);
  HttpAnswer _terminate(const QString& id, const Json& body);

  [[nodiscard]] const Code* _findCode(const QString& code) const;

  Json _data;
  std::map<QString, Code> _codes;
  std::map<QString, QString> _tokens;  // bearer -> account session id
  std::map<QString, AccountSession> _accountSessions;
  std::map<QString, Json> _vpnSessions;  // session id -> {code, server_id}
  std::map<QString, bool> _qrTokens;     // token -> used
  std::map<QString, bool> _trialDevices;
  std::map<QString, std::deque<QDateTime>> _sessionCreates;  // code -> recent create times
  std::map<QString, std::deque<Fault>> _faults;              // path -> queued faults
  Json _requestLog = Json::array();
  int _sequence = 0;
};

}  // namespace zelk::testing
