/*
 * Interrupts and reads out the running period statistics that Edge keeps.
 */
#include "analysis/detect/duty_cycle.h"

#include "analysis/core/number_text.h"

#include <algorithm>
#include <cmath>

namespace kiravo {

// Clearing the flags is enough, as Edge reads rise_ and fall_ only with both set; the statistics
// carry on.
void Duty_Cycle::Restart() {
    risen_ = false;
    fallen_ = false;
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
