/*
 * Converts text between UTF-8 and wide strings, empty on failure.
 */
#pragma once

#include <string>

namespace zelk::plugin {

[[nodiscard]] std::wstring Widen(const std::string& utf8);
[[nodiscard]] std::string Narrow(const std::wstring& wide);

}  // namespace zelk::plugin
