/*
 * Turns each parser error kind into two texts: the message an exception carries, chosen once in
 * its constructor, and the kind's own qualified name.
 */
#include "v2ray_desktop_client/errors/v2ray_parser_error.h"

namespace zelk::v2ray {

namespace {

const char* messageFor(V2rayParserErrorType type) {
  switch (type) {
    case V2rayParserErrorType::parseURI:
      return "V2rayParserError: Error parsing the uri.";
    case V2rayParserErrorType::duplicateOutboundTag:
      return "V2rayParserError: outbound with entered tag is already exists.";
    case V2rayParserErrorType::outboundTagNotFound:
      return "V2rayParserError: The outbound with the entered tag could not be found.";
  }
  // Reached just for a value outside the enumerators, since the switch returns for each of them; a
  // new kind without a case would get this general text.
  return "V2rayParserError";
}

}  // namespace

QString toString(V2rayParserErrorType type) {
  switch (type) {
    case V2rayParserErrorType::parseURI:
      return QStringLiteral("V2rayParserErrorType.parseURI");
    case V2rayParserErrorType::duplicateOutboundTag:
      return QStringLiteral("V2rayParserErrorType.duplicateOutboundTag");
    case V2rayParserErrorType::outboundTagNotFound:
      return QStringLiteral("V2rayParserErrorType.outboundTagNotFound");
  }
  // A value outside the enumerators has no name and gives a null QString.
  return {};
}

V2rayParserError::V2rayParserError(V2rayParserErrorType type) : _type(type), _text(messageFor(type)) {}

}  // namespace zelk::v2ray
