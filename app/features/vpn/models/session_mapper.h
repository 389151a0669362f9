#pragma once

#include "app/features/vpn/models/antiblocking_session_dto.h"
#include "app/features/vpn/models/session.h"

#include <QDateTime>

#include <optional>

namespace zelk::vpn {

// Turns a create-session answer into a Session. Has no state.
class SessionMapper {
 public:
  // Throws RecordFormatError for an integer expiry beyond the representable range.
  [[nodiscard]] Session mapAntiblocking(const AntiblockingSessionDTO& dto) const;

  // Null: none. An integer: seconds since the epoch, local time (throws beyond the range). A
  // text: an ISO-8601 date-time, else an integer text read as seconds, else none. Anything
  // else (a fraction, a bool, a list, an object): none.
  [[nodiscard]] static std::optional<QDateTime> convertTimestampToDateTime(const Json& value);
};

}  // namespace zelk::vpn
