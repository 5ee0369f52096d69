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
    return Exact_Columns(from, to, columns, {}).columns;
}

Signal_Pyramid::Column_Extremes Signal_Pyramid::Exact_Columns(double from, double to, int columns,
                                                              const Records_Of& records_of) const {
    Column_Extremes result;
    result.columns.assign(static_cast<std::size_t>(std::max(columns, 0)), Column{0.0, 0.0, true});
    if (Empty() || columns <= 0 || !(to > from)) return result;
    const double width = (to - from) / columns;
    // The part of a time, -1 before the first and `columns` after the last; a record at the
    // very end is the last part's.
    const auto part_of = [&](double time) {
        if (time < from) return -1;
        if (time > to) return columns;
        const double c = std::floor((time - from) / width);
        return static_cast<int>(std::min(c, static_cast<double>(columns - 1)));
    };
    const auto add = [&](int c, double low, double high) {
        Column& column = result.columns[static_cast<std::size_t>(c)];
        if (column.empty) {
            column = {low, high, false};
        } else {
            column.min_value = std::min(column.min_value, low);
            column.max_value = std::max(column.max_value, high);
        }
    };
    // From the top down: a stretch in one part counts there whole; one across a bound is
    // looked at in its two halves, down to level 0. Each bound costs a path per level.
    std::vector<std::size_t> crossing;
    std::vector<std::pair<std::size_t, std::size_t>> to_visit{{levels_.size() - 1, 0}};
    while (!to_visit.empty()) {
        const auto [level, index] = to_visit.back();
        to_visit.pop_back();
        const std::vector<Stretch>& stretches = levels_[level];
        if (index >= stretches.size()) continue;
        const Stretch& s = stretches[index];
        const int first = part_of(s.first_time);
        const int last = part_of(s.last_time);
        if (last < 0 || first >= columns) continue;
        if (first == last) {
            add(first, s.min_value, s.max_value);
        } else if (level > 0) {
            to_visit.push_back({level - 1, 2 * index + 1});
            to_visit.push_back({level - 1, 2 * index});
        } else {
            crossing.push_back(index);
        }
    }
    // A crossing stretch matters only where it could reach past what its columns hold already.
    const std::vector<Stretch>& leaves = levels_.front();
    std::vector<std::size_t> needed;
    for (const std::size_t index : crossing) {
        const Stretch& s = leaves[index];
        const int first = std::max(part_of(s.first_time), 0);
        const int last = std::min(part_of(s.last_time), columns - 1);
        for (int c = first; c <= last; ++c) {
            const Column& column = result.columns[static_cast<std::size_t>(c)];
            if (column.empty || s.min_value < column.min_value || s.max_value > column.max_value) {
                needed.push_back(index);
                break;
            }
        }
    }
    for (const std::size_t index : needed) {
        const Stretch& s = leaves[index];
        const auto* records = records_of ? records_of(index) : nullptr;
        if (records == nullptr) {
            result.unread.push_back(index);
            const int first = std::max(part_of(s.first_time), 0);
            const int last = std::min(part_of(s.last_time), columns - 1);
            for (int c = first; c <= last; ++c) add(c, s.min_value, s.max_value);
            continue;
        }
        for (const auto& [time, value] : *records) {
            const int c = part_of(time);
            if (c >= 0 && c < columns) add(c, value, value);
        }
    }
    std::sort(result.unread.begin(), result.unread.end());
    return result;
}

}  // namespace kiravo
