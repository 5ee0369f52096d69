#pragma once

#include <string>

namespace kiravo {

// Throws Analysis_Error when `channel` (from 1) is not one of the `channels` of the file.
void Check_Channel(const std::string& path, const std::string& kind, int channel, int channels);

}  // namespace kiravo
