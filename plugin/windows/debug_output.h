#pragma once

#include <functional>
#include <string>

namespace zelk::plugin {

// One line to the debugger output (standard error where there is no debugger
// output). Lines carry their own prefix and end; no password or access code
// may ever be passed here.
void DebugOutput(const std::string& line);

// Lets a test see every line as well; an empty function removes it.
void SetDebugOutputObserver(std::function<void(const std::string&)> observer);

// The platform's writer.
void WritePlatformDebugOutput(const std::string& line);

}  // namespace zelk::plugin
