#include "analysis/sources/channel_choice.h"

#include "analysis/core/analysis_error.h"

namespace kiravo {

void Check_Channel(const std::string& path, const std::string& kind, int channel, int channels) {
    if (channel >= 1 && channel <= channels) return;
    throw Analysis_Error(Analysis_Error::Kind::Bad_Layout,
                         Failure{.cause = Failure_Cause::Channel_Not_There,
                                 .file = path,
                                 .name = kind,
                                 .figures = Figures_Of(channels, channel)});
}

}  // namespace kiravo
