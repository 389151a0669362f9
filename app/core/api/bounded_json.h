#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

namespace zelk::api {

// JSON from outside, parsed with a limit on nesting. Copying, comparing or printing a value
// recurses once per level, so a deeper document is refused while it is parsed, before any of
// it is built.
class BoundedJson {
 public:
  using Json = nlohmann::ordered_json;

  // Far beyond any answer of the backend, far below what the stack holds.
  static constexpr int kMaxDepth = 256;

  enum class Outcome { parsed, invalid, tooDeep };
  struct Result {
    Outcome outcome = Outcome::invalid;
    // Null unless parsed.
    Json value;
  };

  [[nodiscard]] static Result parse(const QByteArray& bytes, int maxDepth = kMaxDepth);

  BoundedJson() = delete;
};

}  // namespace zelk::api
