#pragma once

#include "foundation/channels/encodable_value.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace zelk::channels {

// Base of what an application-side channel call can fail with.
class ChannelException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The native side answered with an error.
class PlatformException : public ChannelException {
 public:
  explicit PlatformException(std::string code, std::optional<std::string> message = std::nullopt,
                             EncodableValue details = {})
      : ChannelException(message ? code + ": " + *message : code),
        _code(std::move(code)),
        _message(std::move(message)),
        _details(std::move(details)) {}

  [[nodiscard]] const std::string& code() const { return _code; }
  [[nodiscard]] const std::optional<std::string>& message() const { return _message; }
  [[nodiscard]] const EncodableValue& details() const { return _details; }

 private:
  std::string _code;
  std::optional<std::string> _message;
  EncodableValue _details;
};

// No native side answered: nothing handles the channel or the method, or the
// plugin host went away before the answer came.
class MissingPluginException : public ChannelException {
 public:
  using ChannelException::ChannelException;
};

}  // namespace zelk::channels
