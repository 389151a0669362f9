/*
 * Turns a named channel into a stream of events for one listener at a time. A listen marks the
 * previous listener of the same host and channel as superseded, installs the message handler and
 * only then sends "listen", so that early events find a handler. The message handler, the answer
 * callback and the cancel action share one ListenState, whose flags make them ignore whatever
 * arrives after an end, a cancel or a newer listen.
 */
#include "foundation/channels/event_channel.h"

#include "foundation/channels/standard_codec.h"

#include <map>
#include <memory>
#include <utility>

namespace zelk::channels {

namespace {

struct ListenState {
  EventChannel::EventHandler onEvent;
  EventChannel::ErrorHandler onError;
  EventChannel::DoneHandler onDone;
  // Cleared when the stream ends, is cancelled or is superseded; no callback runs for messages or
  // answers that come later.
  bool receiving = true;
  // Tells the cancel action that the channel now belongs to a newer listener.
  bool superseded = false;

  void fail(const ChannelException& error) const {
    if (onError) {
      onError(error);
    }
  }
};

// The newest listener of each host's channel (UI thread only). A listen
// supersedes the one before: the native side cancels that stream itself, so the
// earlier subscription must neither remove the newer handler nor send "cancel".
std::map<std::pair<const PluginHost*, std::string>, std::weak_ptr<ListenState>>& currentListeners() {
  // The weak pointers keep this map from prolonging a listener's life; an entry whose state is
  // gone simply fails to lock.
  static std::map<std::pair<const PluginHost*, std::string>, std::weak_ptr<ListenState>> listeners;
  return listeners;
}

}  // namespace

EventChannel::EventChannel(PluginHost& host, std::string name) : _host(&host), _name(std::move(name)) {}

async::Subscription EventChannel::listen(EventHandler onEvent, ErrorHandler onError, DoneHandler onDone,
                                         EncodableValue arguments) const {
  auto state = std::make_shared<ListenState>(ListenState{std::move(onEvent), std::move(onError), std::move(onDone)});
  if (_host.isNull()) {
    // Reported before listen returns, so the caller's error handler runs while it has no
    // subscription yet.
    state->fail(MissingPluginException("No plugin host for event channel " + _name));
    return {};
  }
  const QPointer<PluginHost> host = _host;
  const std::string channel = _name;
  auto& current = currentListeners()[{host.data(), channel}];
  if (const auto previous = current.lock()) {
    previous->receiving = false;
    previous->superseded = true;
  }
  current = state;

  host->setMessageHandler(channel, [state, host, channel](PluginHost::Bytes message, PluginHost::AppReply reply) {
    // Answered ahead of the early returns, so the sender gets its empty reply even for an event
    // that is dropped.
    reply({});
    if (!state->receiving) {
      return;
    }
    // An empty message ends the stream. The handler is removed before onDone runs, because onDone
    // may listen again and a later removal would take away the new handler.
    if (message.empty()) {
      state->receiving = false;
      if (host) {
        host->setMessageHandler(channel, nullptr);
      }
      if (state->onDone) {
        state->onDone();
      }
      return;
    }
    try {
      auto envelope = StandardMethodCodec::decodeEnvelope(message);
      if (auto* error = std::get_if<ErrorEnvelope>(&envelope)) {
        state->fail(PlatformException(std::move(error->code), std::move(error->message), std::move(error->details)));
      } else if (state->onEvent) {
        state->onEvent(std::get<EncodableValue>(envelope));
      }
    } catch (const CodecError& error) {
      state->fail(ChannelException(std::string("malformed event on ") + channel + ": " + error.what()));
    }
  });

  host->send(
      channel, StandardMethodCodec::encodeMethodCall("listen", arguments),
      [state, channel](std::optional<PluginHost::Bytes> reply) {
        if (!reply || !state->receiving) {
          return;
        }
        if (reply->empty()) {
          state->fail(MissingPluginException("No implementation found for listen on event channel " + channel));
          return;
        }
        try {
          // A success answer needs no action, since events come through the message handler; only
          // an error is passed on.
          auto envelope = StandardMethodCodec::decodeEnvelope(*reply);
          if (auto* error = std::get_if<ErrorEnvelope>(&envelope)) {
            state->fail(
                PlatformException(std::move(error->code), std::move(error->message), std::move(error->details)));
          }
        } catch (const CodecError& error) {
          state->fail(ChannelException(std::string("malformed listen answer on ") + channel + ": " + error.what()));
        }
      });

  // The raw host address in the key serves only to find the map entry and is never dereferenced;
  // the QPointer reads null once the host is gone and could not find it.
  return async::Subscription(
      [state, host, key = std::make_pair(host.data(), channel), channel, arguments = std::move(arguments)] {
        const bool wasReceiving = std::exchange(state->receiving, false);
        if (state->superseded) {
          return;
        }
        auto& listeners = currentListeners();
        if (const auto it = listeners.find(key); it != listeners.end() && it->second.lock() == state) {
          listeners.erase(it);
        }
        if (host.isNull()) {
          return;
        }
        // After the stream has ended its handler is already removed, so only "cancel" is sent.
        if (wasReceiving) {
          host->setMessageHandler(channel, nullptr);
        }
        host->send(channel, StandardMethodCodec::encodeMethodCall("cancel", arguments));
      });
}

}  // namespace zelk::channels
