#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "app/core/api/api_exception.h"
#include "app/features/vpn/models/json_reading.h"
#include "app/features/vpn/services/vpn_exception.h"
#include "foundation/failure/failure_text.h"

namespace zelk::vpn {

// The text of any failure, for logs and messages.
using failure::textOf;

// What the connect's failure paths read of a backend refusal.
struct ApiRefusal {
  QString message;
  std::optional<int> statusCode;
  std::optional<QString> code;
  std::optional<Json> errors;
  QString text;
};

inline std::optional<ApiRefusal> refusalOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException& e) {
    return ApiRefusal{e.message, e.statusCode, e.code, e.errors, e.toString()};
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace zelk::vpn
