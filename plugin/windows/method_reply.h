#pragma once

#include "foundation/channels/encodable_value.h"

#include <string>

namespace zelk::plugin {

// The answer to one method call; any thread may send it, once.
class MethodReply {
 public:
  virtual ~MethodReply() = default;
  virtual void Success(const channels::EncodableValue& value) = 0;
  virtual void Error(const std::string& code, const std::string& message) = 0;
  virtual void NotImplemented() = 0;
};

}  // namespace zelk::plugin
