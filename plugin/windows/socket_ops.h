#pragma once

#include <chrono>
#include <string>

namespace zelk::plugin {

using Duration = std::chrono::milliseconds;

// Process-wide start and end of the socket library (Winsock 2.2 on Windows).
void StartNetworking();
void StopNetworking();

// The first IPv4 address of `name` as dotted text.
[[nodiscard]] bool ResolveHost(const std::string& name, std::string& address);

// One try to open a TCP connection to 127.0.0.1:port (its low 16 bits),
// waiting at most `wait` for it to complete.
[[nodiscard]] bool LocalPortAnswers(int port, Duration wait);

}  // namespace zelk::plugin
