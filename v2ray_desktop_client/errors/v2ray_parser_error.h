/*
 * Declares an exception that carries both an error kind to branch on and a text made from it at
 * construction, so what() and toString() give the same message.
 */
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zelk::v2ray {

enum class V2rayParserErrorType {
  parseURI,
  duplicateOutboundTag,
  outboundTagNotFound,
};

// "V2rayParserErrorType.<name>".
[[nodiscard]] QString toString(V2rayParserErrorType type);

// The one error value a bad link ends as.
class V2rayParserError : public std::exception {
 public:
  explicit V2rayParserError(V2rayParserErrorType type);

  [[nodiscard]] V2rayParserErrorType type() const { return _type; }
  [[nodiscard]] QString toString() const { return QString::fromStdString(_text); }
  [[nodiscard]] const char* what() const noexcept override { return _text.c_str(); }

 private:
  V2rayParserErrorType _type;
  // Owned here, so the pointer from what() stays valid as long as this object lives.
  std::string _text;
};

}  // namespace zelk::v2ray
