#include "chart/signal_pyramid.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiravo {

void Signal_Pyramid::Build(std::vector<Stretch> stretches) {
    levels_.clear();
    if (stretches.empty()) return;
    levels_.push_back(std::move(stretches));
    while (levels_.back().size() > 1) {
        const std::vector<Stretch>& below = levels_.back();
        std::vector<Stretch> above;
        above.reserve((below.size() + 1) / 2);
        for (std::size_t i = 0; i < below.size(); i += 2) {
            Stretch joined = below[i];
            if (i + 1 < below.size()) {
                const Stretch& next = below[i + 1];
                joined.last_time = next.last_time;
                joined.min_value = std::min(joined.min_value, next.min_value);
                joined.max_value = std::max(joined.max_value, next.max_value);
            }
            above.push_back(joined);
        }
        levels_.push_back(std::move(above));
    }
}

const std::vector<Signal_Pyramid::Stretch>& Signal_Pyramid::Stretches() const {
    static const std::vector<Stretch> none;
    return levels_.empty() ? none : levels_.front();
}

std::size_t Signal_Pyramid::Memory_Bytes() const {
    std::size_t bytes = 0;
    for (const auto& level : levels_) bytes += level.capacity() * sizeof(Stretch);
    return bytes;
}

Signal_Pyramid::Stretch Signal_Pyramid::Whole() const {
    return levels_.back().front();
}

std::vector<Signal_Pyramid::Column> Signal_Pyramid::Columns(double from, double to,
                                                            int columns) const {
    std::vector<Column> result(static_cast<std::size_t>(std::max(columns, 0)),
                               Column{0.0, 0.0, true});
    if (Empty() || columns <= 0 || !(to > from)) return result;
    const double width = (to - from) / columns;
    // The coarsest level whose stretches are on the whole no wider than a column.
    const double span = Whole().last_time - Whole().first_time;
    std::size_t level = 0;
    while (level + 1 < levels_.size() &&
           span / static_cast<double>(levels_[level + 1].size()) <= width) {
        ++level;
    }
    const std::vector<Stretch>& stretches = levels_[level];
    auto at = std::lower_bound(stretches.begin(), stretches.end(), from,
                               [](const Stretch& s, double t) { return s.last_time < t; });
    const auto column_of = [&](double time) {
        const double c = std::floor((time - from) / width);
        return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(columns - 1)));
    };
    for (; at != stretches.end() && at->first_time <= to; ++at) {
        const int last = column_of(at->last_time);
        for (int c = column_of(at->first_time); c <= last; ++c) {
            Column& column = result[static_cast<std::size_t>(c)];
            if (column.empty) {
                column = {at->min_value, at->max_value, false};
            } else {
                column.min_value = std::min(column.min_value, at->min_value);
                column.max_value = std::max(column.max_value, at->max_value);
            }
        }
    }
    return result;
}

}  // namespace kiravo
