// Diagnostics for developers: the debugger output on Windows (and standard error where the program
// has one), standard error elsewhere.
// Users never see these lines; they carry the context of a failure.
#pragma once

#include <functional>
#include <string_view>

namespace vantor::platform {

// Writes one diagnostic text (callers end it with a line feed).
void DebugOutput(std::string_view text);

// Replaces where diagnostics go (tests capture them); an empty function restores the default.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace vantor::platform
