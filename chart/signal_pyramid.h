#pragma once

#include <cstddef>
#include <vector>

namespace kiravo {

// The least and greatest value of a signal's consecutive stretches, and above them levels that
// each join neighbours in pairs, so that a view of any span, of a capture of any length, finds
// each pixel column's true extremes from about as many stretches as it has columns.
// Level 0 is the run's outline (stretches of 2^k records, or of a few records each for a short
// capture); the levels above take as much again at most.
class Signal_Pyramid {
  public:
    struct Stretch {
        double first_time = 0.0;
        double last_time = 0.0;
        double min_value = 0.0;
        double max_value = 0.0;
    };
    struct Column {
        double min_value;
        double max_value;
        bool empty;
    };

    // Stretches in time order.
    void Build(std::vector<Stretch> stretches);
    const std::vector<Stretch>& Stretches() const;
    bool Empty() const { return levels_.empty() || levels_.front().empty(); }
    std::size_t Levels() const { return levels_.size(); }
    std::size_t Memory_Bytes() const;

    // The extremes of the signal in each of `columns` equal parts of [from, to]: from the
    // coarsest level whose stretches are no wider than a column. A stretch that crosses
    // column bounds counts in each column it crosses.
    std::vector<Column> Columns(double from, double to, int columns) const;
    // The whole signal's time span and value range; Empty() must be false.
    Stretch Whole() const;

  private:
    std::vector<std::vector<Stretch>> levels_;
};

}  // namespace kiravo
