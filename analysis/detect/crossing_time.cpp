#include "analysis/detect/crossing_time.h"

#include <cstddef>

namespace kiravo {

double Crossing_Time(const Transition_Window& window, double level, Edge_Polarity polarity) {
    const auto& records = window.records;
    for (std::size_t k = 0; k + 1 < records.size(); ++k) {
        const Sample& before = records[k];
        const Sample& after = records[k + 1];
        const bool crosses = polarity == Edge_Polarity::Rising
                                 ? before.value < level && after.value >= level
                                 : before.value > level && after.value <= level;
        if (!crosses) continue;
        const double share = (level - before.value) / (after.value - before.value);
        return before.time + share * (after.time - before.time);
    }
    return records[0].time;
}

}  // namespace kiravo
