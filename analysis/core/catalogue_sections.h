#pragma once

#include <string>

#include "analysis/core/failure.h"

namespace kiravo {

// The message catalogue's words for the captures read by their format (sound files, scopes'
// waveforms, sigrok sessions), and for the options of a layout and of the measurements. Only
// Message_Of calls these: each gives the failure's text, or, for a cause not its own, passes it
// on (Source_Message_Of to Option_Message_Of to Guess_Message_Of, which gives Failure::text).
std::string Source_Message_Of(const Failure& failure);
std::string Option_Message_Of(const Failure& failure);
std::string Guess_Message_Of(const Failure& failure);

}  // namespace kiravo
