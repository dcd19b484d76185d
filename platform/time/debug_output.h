// Diagnostics for developers: on Windows the debugger output always, and standard error where the
// program has one; standard error elsewhere. A sink set by the program replaces standard error.
// Users never see these lines; they carry the context of a failure.
#pragma once

#include <functional>
#include <string_view>

namespace vantor::platform {

// Writes one diagnostic text (callers end it with a line feed).
void DebugOutput(std::string_view text);

// Replaces where diagnostics go besides the debugger (tests capture them, a program may drop
// them); an empty function restores the default.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace vantor::platform
