#pragma once

#include "foundation/channels/encodable_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zelk::channels {

// Raised for a message that is not a well-formed standard-codec message, and for
// a value nested deeper than the codec carries.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The toolkit's standard message codec: one tagged value per message, little
// endian, sizes in one byte below 254 (then 254 + uint16 or 255 + uint32), and
// numeric payloads aligned to their width relative to the message start.
class StandardMessageCodec {
 public:
  // Lists and maps may nest this deep; anything deeper is refused both ways so a
  // hostile message cannot exhaust the stack.
  static constexpr int kMaxDepth = 128;

  [[nodiscard]] static std::vector<std::uint8_t> encode(const EncodableValue& value);
  // An empty message decodes to null. Throws CodecError for anything malformed,
  // including trailing bytes after the value.
  [[nodiscard]] static EncodableValue decode(std::span<const std::uint8_t> message);
};

struct DecodedMethodCall {
  std::string method;
  EncodableValue arguments;

  friend bool operator==(const DecodedMethodCall&, const DecodedMethodCall&) = default;
};

// The error half of a reply envelope.
struct ErrorEnvelope {
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;

  friend bool operator==(const ErrorEnvelope&, const ErrorEnvelope&) = default;
};

// A decoded reply: the success value, or the error.
using Envelope = std::variant<EncodableValue, ErrorEnvelope>;

// The standard method codec over the standard message codec: a call is the
// method name followed by its arguments; a reply is byte 0 and the value, or
// byte 1 and code, message (text or null) and details. An empty reply means
// the other side has no handler for the channel.
class StandardMethodCodec {
 public:
  [[nodiscard]] static std::vector<std::uint8_t> encodeMethodCall(const std::string& method,
                                                                  const EncodableValue& arguments = {});
  // Throws CodecError unless the message is a text name and one value.
  [[nodiscard]] static DecodedMethodCall decodeMethodCall(std::span<const std::uint8_t> message);

  [[nodiscard]] static std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue& result = {});
  [[nodiscard]] static std::vector<std::uint8_t> encodeErrorEnvelope(const std::string& code,
                                                                     const std::optional<std::string>& message = {},
                                                                     const EncodableValue& details = {});
  // Throws CodecError for an empty or malformed envelope.
  [[nodiscard]] static Envelope decodeEnvelope(std::span<const std::uint8_t> envelope);
};

}  // namespace zelk::channels
