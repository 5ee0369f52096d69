#include "analysis/detect/interval_jitter.h"

#include "analysis/core/number_text.h"

#include <algorithm>
#include <cmath>

namespace kiravo {

Jitter_Figures Interval_Record::Compute() const {
    Jitter_Figures figures;
    const std::size_t n = count_;
    if (n < 2) return figures;
    const double mean = mean_;
    figures.period = Finite_Or_None(std::sqrt(squares_ / static_cast<double>(n - 1)));
    const double difference_squares = difference_squares_;
    const double largest = largest_difference_;
    const std::size_t differences = differences_;
    if (differences > 0) {
        figures.cycle_to_cycle_rms =
            Finite_Or_None(std::sqrt(difference_squares / static_cast<double>(differences)));
        figures.cycle_to_cycle_max = Finite_Or_None(largest);
    }
    // The times as departures from the mean interval (z_k = t_k - t_0 - k * mean), which stay
    // small where the times themselves are large; the fitted line's residuals are the same.
    // Made anew in each pass rather than kept: a vector of them was most of this work. Point 0
    // (departure 0) is taken first, then one point after each interval.
    const std::size_t points = n + 1;
    const double mean_index = static_cast<double>(n) / 2.0;
    double mean_departure = 0.0;
    double departure = 0.0;
    std::size_t k = 0;
    const auto add_to_mean = [&] {
        mean_departure += (departure - mean_departure) / static_cast<double>(k + 1);
        ++k;
    };
    add_to_mean();
    For_Each([&](double interval) {
        departure += interval - mean;
        add_to_mean();
    });
    double cross = 0.0;
    double index_squares = 0.0;
    departure = 0.0;
    k = 0;
    const auto add_to_cross = [&] {
        const double dk = static_cast<double>(k) - mean_index;
        cross += dk * (departure - mean_departure);
        index_squares += dk * dk;
        ++k;
    };
    add_to_cross();
    For_Each([&](double interval) {
        departure += interval - mean;
        add_to_cross();
    });
    const double slope = cross / index_squares;
    double residual_squares = 0.0;
    double peak = 0.0;
    departure = 0.0;
    k = 0;
    const auto add_residual = [&] {
        const double residual =
            departure - mean_departure - slope * (static_cast<double>(k) - mean_index);
        residual_squares += residual * residual;
        peak = std::max(peak, std::fabs(residual));
        ++k;
    };
    add_residual();
    For_Each([&](double interval) {
        departure += interval - mean;
        add_residual();
    });
    figures.tie_rms = Finite_Or_None(std::sqrt(residual_squares / static_cast<double>(points)));
    figures.tie_peak = Finite_Or_None(peak);
    return figures;
}

}  // namespace kiravo
