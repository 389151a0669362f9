#pragma once

#include "foundation/channels/encodable_value.h"

#include <string>
#include <utility>

namespace zelk::channels::native {

// One call received on a method channel.
class MethodCall {
 public:
  MethodCall(std::string methodName, EncodableValue arguments)
      : _methodName(std::move(methodName)), _arguments(std::move(arguments)) {}

  [[nodiscard]] const std::string& methodName() const { return _methodName; }
  // Null when the caller passed no arguments.
  [[nodiscard]] const EncodableValue& arguments() const { return _arguments; }

 private:
  std::string _methodName;
  EncodableValue _arguments;
};

}  // namespace zelk::channels::native
