#include "analysis/detect/duty_cycle.h"

#include "analysis/core/number_text.h"

#include <algorithm>
#include <cmath>

namespace kiravo {

void Duty_Cycle::Restart() {
    risen_ = false;
    fallen_ = false;
}

std::optional<Duty_Cycle::Period> Duty_Cycle::Edge(double time, Edge_Polarity polarity) {
    if (polarity == Edge_Polarity::Falling) {
        if (risen_ && !fallen_) {
            fall_ = time;
            fallen_ = true;
        }
        return std::nullopt;
    }
    std::optional<Period> closed;
    if (risen_ && fallen_) {
        Period period;
        period.start = rise_;
        period.high = fall_ - rise_;
        period.low = time - fall_;
        period.duty = period.high / (time - rise_);
        // Running means: no sum of every period is formed.
        ++count_;
        const double n = static_cast<double>(count_);
        duty_mean_ += (period.duty - duty_mean_) / n;
        high_mean_ += (period.high - high_mean_) / n;
        low_mean_ += (period.low - low_mean_) / n;
        duty_min_ = count_ == 1 ? period.duty : std::min(duty_min_, period.duty);
        duty_max_ = count_ == 1 ? period.duty : std::max(duty_max_, period.duty);
        closed = period;
    }
    rise_ = time;
    risen_ = true;
    fallen_ = false;
    return closed;
}

Duty_Cycle::Figures Duty_Cycle::Compute() const {
    Figures figures;
    figures.count = count_;
    if (count_ == 0) return figures;
    figures.mean = Finite_Or_None(duty_mean_);
    figures.min = Finite_Or_None(duty_min_);
    figures.max = Finite_Or_None(duty_max_);
    figures.high_mean = Finite_Or_None(high_mean_);
    figures.low_mean = Finite_Or_None(low_mean_);
    return figures;
}

}  // namespace kiravo
