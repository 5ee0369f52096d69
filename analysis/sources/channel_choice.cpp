#include "analysis/sources/channel_choice.h"

#include "analysis/core/analysis_error.h"

namespace kiravo {

void Check_Channel(const std::string& path, const std::string& kind, int channel, int channels) {
    if (channel >= 1 && channel <= channels) return;
    throw Analysis_Error(Analysis_Error::Kind::Bad_Layout,
                         "The " + kind + " \"" + path + "\" has " + std::to_string(channels) +
                             (channels == 1 ? " channel" : " channels") + "; channel " +
                             std::to_string(channel) + " was asked for (--channel counts from 1).");
}

}  // namespace kiravo
