/*
 * Builds the what() text once at construction, after message and code, which toString() reads, are
 * set.
 */
#include "app/features/vpn/services/vpn_exception.h"

namespace zelk::vpn {

VpnException::VpnException(QString message_, QString code_)
    : message(std::move(message_)), code(std::move(code_)), _what(toString().toStdString()) {}

QString VpnException::toString() const { return QStringLiteral("VpnException: %1 (code: %2)").arg(message, code); }

}  // namespace zelk::vpn
