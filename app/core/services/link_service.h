#pragma once

#include "app/core/services/link_parsing.h"
#include "foundation/async/broadcast.h"
#include "foundation/channels/method_channel.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace zelk::channels {
class PluginHost;
}
namespace zelk::time {
class Clock;
}

namespace zelk::app {

// Application links "vevidad://…" from the command line and from the host over the
// "ver.ivedavu.deeplink" channel, offered as streams. The same link twice within one second
// is put on the stream once.
class LinkService {
 public:
  static inline const QString kScheme = QStringLiteral("vevidad://");
  static constexpr const char* kChannel = "ver.ivedavu.deeplink";
  static constexpr const char* kMethod = "handleDeeplink";
  static constexpr qint64 kDuplicateWindowMs = 1000;

  // Installs the service's handler on the channel when a host is given.
  LinkService(channels::PluginHost* host, QStringList arguments, time::Clock& clock);
  ~LinkService();
  LinkService(const LinkService&) = delete;
  LinkService& operator=(const LinkService&) = delete;

  [[nodiscard]] async::Broadcast<QUrl>& uriStream() { return _uris; }
  // The first argument beginning with "vevidad://" (case counts), or none; an unparsable
  // one gives none.
  [[nodiscard]] QCoro::Task<std::optional<QUrl>> getInitialUri() const;
  [[nodiscard]] QCoro::Task<std::optional<ParsedActivation>> getInitialActivation() const;
  [[nodiscard]] QCoro::Task<std::optional<ParsedReferral>> getInitialReferral() const;
  // Recognised links only.
  [[nodiscard]] async::Subscription listenActivation(std::function<void(const ParsedActivation&)> listener);
  [[nodiscard]] async::Subscription listenReferral(std::function<void(const ParsedReferral&)> listener);

  // Puts the link on the stream unless it repeats the last one within a second.
  void emitUri(const QUrl& uri);
  // Ends the streams.
  void dispose() { _uris.close(); }

 private:
  [[nodiscard]] QCoro::Task<channels::EncodableValue> _onCall(std::string method, channels::EncodableValue argument);

  QPointer<channels::PluginHost> _host;
  QStringList _arguments;
  time::Clock& _clock;
  async::Broadcast<QUrl> _uris;
  std::optional<QString> _lastLink;
  std::optional<QDateTime> _lastTime;
  // Cleared on destruction so a late call finds the service gone.
  std::shared_ptr<LinkService*> _self;
};

// The link text of a "handleDeeplink" argument, or none for anything but text.
[[nodiscard]] std::optional<QUrl> linkArgument(const channels::EncodableValue& argument);

}  // namespace zelk::app
