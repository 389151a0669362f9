#pragma once

#include "foundation/channels/encodable_value.h"
#include "foundation/channels/native/binary_messenger.h"

#include <atomic>
#include <string>

namespace zelk::channels::native {

// The answer to one method call. Thread-safe: any thread may answer, and only
// the first answer is sent; later ones are ignored. A result destroyed without
// an answer sends the error "NO_RESULT", so the caller never waits forever.
class MethodResult {
 public:
  static constexpr const char* kNoResultCode = "NO_RESULT";

  explicit MethodResult(BinaryMessenger::BinaryReply reply);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  // Throws CodecError (and sends nothing) when the value cannot be encoded.
  void Success(const EncodableValue& result = {});
  void Error(const std::string& code, const std::string& message = "", const EncodableValue& details = {});
  // The caller sees the method as missing on this side.
  void NotImplemented();

  [[nodiscard]] bool answered() const { return _answered.load(); }

 private:
  void _send(const std::vector<std::uint8_t>& envelope);

  BinaryMessenger::BinaryReply _reply;
  std::atomic<bool> _answered{false};
};

}  // namespace zelk::channels::native
