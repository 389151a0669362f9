#pragma once

#include "app/features/auth/access_code.h"
#include "foundation/time/clock.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

namespace zelk::auth {

using Json = nlohmann::ordered_json;

// A validation answer that cannot be read.
class CodeValidationParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The "data" record of the validation answer, as sent.
struct CodeValidationDataDto {
  bool valid = false;
  std::optional<QString> codeId;
  std::optional<std::int64_t> packageId;
  std::optional<Json> tier;
  std::optional<Json> features;
  std::optional<QString> expiresAt;
  std::optional<std::int64_t> maxConnections;
  std::optional<std::int64_t> currentConnections;
  std::optional<QString> reason;

  // Throws CodeValidationParseError for a missing or non-boolean "valid" or a value of the wrong kind.
  [[nodiscard]] static CodeValidationDataDto fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;

  bool operator==(const CodeValidationDataDto&) const = default;
};

// The validation answer, as sent.
struct CodeValidationResponseDto {
  bool success = false;
  std::optional<CodeValidationDataDto> data;
  std::optional<QString> error;
  std::optional<std::int64_t> timestamp;
  std::optional<QString> requestId;

  // Throws CodeValidationParseError for a missing or non-boolean "success" or a bad "data".
  [[nodiscard]] static CodeValidationResponseDto fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;

  bool operator==(const CodeValidationResponseDto&) const = default;
};

struct CodeValidationData {
  bool valid = false;
  std::optional<QString> codeId;
  std::optional<std::int64_t> packageId;
  QString tier;
  std::optional<std::map<QString, Json>> features;
  std::optional<QDateTime> expiresAt;
  std::optional<std::int64_t> maxConnections;
  std::optional<std::int64_t> currentConnections;
  std::optional<QString> reason;

  [[nodiscard]] Json toJson() const;

  bool operator==(const CodeValidationData&) const = default;
};

struct CodeValidationResponse {
  bool success = false;
  std::optional<CodeValidationData> data;
  std::optional<QString> error;
  std::optional<std::int64_t> timestamp;
  std::optional<QString> requestId;

  [[nodiscard]] Json toJson() const;

  bool operator==(const CodeValidationResponse&) const = default;
};

// Turns validation answers into domain records and access codes.
class AccessCodeMapper {
 public:
  static constexpr qint64 kDefaultValiditySeconds = 2592000;  // 30 days

  explicit AccessCodeMapper(time::Clock& clock = time::Clock::global()) : _clock(&clock) {}

  // Throws CodeValidationParseError for a tier of another kind than absent, integer or text.
  [[nodiscard]] CodeValidationResponse mapValidationResponse(const CodeValidationResponseDto& dto) const;
  [[nodiscard]] CodeValidationData mapValidationData(const CodeValidationDataDto& dto) const;
  // Nothing when the answer has no data or the data is not valid. Without a readable expiry
  // the code is valid for 30 days from now.
  [[nodiscard]] std::optional<AccessCode> mapFromValidation(const CodeValidationResponseDto& dto,
                                                            const QString& code) const;

  // Absent: "basic"; 1 "basic", 2 "premium", any other integer "maximum"; a text unchanged.
  [[nodiscard]] static QString resolveTier(const std::optional<Json>& tier);

 private:
  [[nodiscard]] static std::optional<std::map<QString, Json>> _resolveFeatures(const std::optional<Json>& features);
  [[nodiscard]] QDateTime _resolveExpiresAt(const std::optional<QString>& expiresAt) const;

  time::Clock* _clock;
};

}  // namespace zelk::auth
