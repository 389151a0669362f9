#pragma once

#include "foundation/channels/native/binary_messenger.h"
#include "foundation/channels/native/method_call.h"
#include "foundation/channels/native/method_result.h"

#include <functional>
#include <memory>
#include <string>

namespace zelk::channels::native {

// A named channel of method calls from the application, in the standard method codec.
class MethodChannel {
 public:
  // Called on the UI thread. The handler owns the result and may answer it
  // later from any thread.
  using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  static constexpr const char* kInvalidMessageCode = "INVALID_MESSAGE";

  // The messenger must outlive this object; the installed handler lives in the
  // messenger, so it keeps serving after this object is gone.
  MethodChannel(BinaryMessenger* messenger, std::string name);

  // Replaces the channel's handler; an empty handler removes it, after which
  // calls are answered as not implemented. A call that is not a well-formed
  // method call is answered with the error "INVALID_MESSAGE".
  void SetMethodCallHandler(MethodCallHandler handler) const;

  [[nodiscard]] const std::string& name() const { return _name; }

 private:
  BinaryMessenger* _messenger;
  std::string _name;
};

}  // namespace zelk::channels::native
