/*
 * Puts links from the host on one stream and offers parsed views of it. A channel call goes
 * through linkArgument to emitUri, which drops quick repeats, and each listener parses what comes
 * out. Command-line links don't take this path: the getInitial methods look them up on request,
 * and asking again gives the same answer.
 */
#include "app/core/services/link_service.h"

#include "foundation/channels/plugin_host.h"
#include "foundation/time/clock.h"

#include <QLoggingCategory>

namespace zelk::app {

namespace {
Q_LOGGING_CATEGORY(lcLinks, "zelk.links")

QCoro::Task<channels::EncodableValue> noValue() { co_return channels::EncodableValue(); }
}  // namespace

std::optional<QUrl> linkArgument(const channels::EncodableValue& argument) {
  const auto* text = argument.getIf<std::string>();
  if (!text) {
    return std::nullopt;
  }
  const QUrl uri(QString::fromStdString(*text), QUrl::StrictMode);
  // Text without a scheme can parse as a valid relative URL, so the scheme is checked separately.
  if (!uri.isValid() || uri.scheme().isEmpty()) {
    return std::nullopt;
  }
  return uri;
}

LinkService::LinkService(channels::PluginHost* host, QStringList arguments, time::Clock& clock)
    : _host(host), _arguments(std::move(arguments)), _clock(clock), _self(std::make_shared<LinkService*>(this)) {
  if (_host) {
    // The handler holds a weak pointer instead of this, because it may be called after the service
    // is gone; a failed lock then answers with an empty value.
    std::weak_ptr<LinkService*> weak = _self;
    channels::MethodChannel(*_host, kChannel)
        .setMethodCallHandler(
            [weak](std::string method, channels::EncodableValue argument) -> QCoro::Task<channels::EncodableValue> {
              if (auto self = weak.lock()) {
                return (*self)->_onCall(std::move(method), std::move(argument));
              }
              return noValue();
            });
  }
}

LinkService::~LinkService() { *_self = nullptr; }

QCoro::Task<channels::EncodableValue> LinkService::_onCall(std::string method, channels::EncodableValue argument) {
  if (method != kMethod) {
    co_return channels::EncodableValue();
  }
  const auto uri = linkArgument(argument);
  qCDebug(lcLinks).noquote() << QStringLiteral("[LinkService] MethodChannel %1 received: %2")
                                    .arg(QString::fromLatin1(kChannel),
                                         uri ? linkForLog(*uri) : QStringLiteral("(not a link)"));
  if (uri) {
    emitUri(*uri);
  }
  co_return channels::EncodableValue();
}

QCoro::Task<std::optional<QUrl>> LinkService::getInitialUri() const {
  for (const auto& argument : _arguments) {
    if (!argument.startsWith(kScheme)) {
      continue;
    }
    const QUrl uri(argument, QUrl::StrictMode);
    // The first argument with the prefix decides; later ones aren't tried even when it fails to
    // parse.
    if (!uri.isValid()) {
      co_return std::nullopt;
    }
    co_return uri;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ParsedActivation>> LinkService::getInitialActivation() const {
  const auto uri = co_await getInitialUri();
  co_return uri ? parseActivation(*uri) : std::nullopt;
}

QCoro::Task<std::optional<ParsedReferral>> LinkService::getInitialReferral() const {
  const auto uri = co_await getInitialUri();
  co_return uri ? parseReferral(*uri) : std::nullopt;
}

async::Subscription LinkService::listenActivation(std::function<void(const ParsedActivation&)> listener) {
  return _uris.listen([listener = std::move(listener)](const QUrl& uri) {
    if (const auto parsed = parseActivation(uri)) {
      listener(*parsed);
    }
  });
}

async::Subscription LinkService::listenReferral(std::function<void(const ParsedReferral&)> listener) {
  return _uris.listen([listener = std::move(listener)](const QUrl& uri) {
    if (const auto parsed = parseReferral(uri)) {
      listener(*parsed);
    }
  });
}

void LinkService::emitUri(const QUrl& uri) {
  const QString text = uri.toString();
  const QDateTime now = _clock.now();
  // A dropped repeat doesn't restart the window: the same link at 0, 600 and 1200 ms passes, is
  // dropped, then passes. Only the last link is remembered, so A, B, A all pass.
  if (_lastLink == text && _lastTime && _lastTime->msecsTo(now) < kDuplicateWindowMs) {
    return;
  }
  // Recorded before publishing, so a listener that emits the same link again from its callback is
  // caught as a repeat.
  _lastLink = text;
  _lastTime = now;
  _uris.add(uri);
}

}  // namespace zelk::app
