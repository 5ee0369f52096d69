#pragma once

#include <cstdint>
#include <string>

#include "analysis/core/failure.h"

namespace kiravo {

// The one place where failures become the words a user reads: the window, kiravo-cli and
// kiravo-bench show what Message_Of gives, so that one failure reads the same everywhere.
// Neither throws nor keeps state. Its sections: this file (reading a capture, the rate file,
// transitions, settings, outputs), source_messages.cpp (the captures read by their format) and
// option_messages.cpp (the options of a layout and of the measurements).
std::string Message_Of(const Failure& failure);

}  // namespace kiravo
