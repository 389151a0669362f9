#pragma once

#include <QString>

#include <optional>

namespace zelk::multihop {

// Two or three servers a connection is to be chained through.
struct MultihopSelection {
  bool enabled = false;
  std::optional<QString> entryId;
  std::optional<QString> middleId;
  std::optional<QString> exitId;

  // Entry and exit both present and not empty.
  [[nodiscard]] bool hasAtLeastTwo() const;
  [[nodiscard]] bool isValid() const { return enabled && hasAtLeastTwo(); }

  bool operator==(const MultihopSelection&) const = default;
};

// The selection as the preferences hold it.
struct MultihopSelectionDto {
  bool enabled = false;
  std::optional<QString> entryId;
  std::optional<QString> middleId;
  std::optional<QString> exitId;

  bool operator==(const MultihopSelectionDto&) const = default;
};

class MultihopMapper {
 public:
  [[nodiscard]] static MultihopSelection toEntity(const MultihopSelectionDto& dto);
  MultihopMapper() = delete;
};

}  // namespace zelk::multihop
