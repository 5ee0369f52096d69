#pragma once

#include <cstddef>
#include <functional>
#include <utility>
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

    // Each record of one level-0 stretch as (time, value); nullptr where it is not at hand.
    using Records_Of =
        std::function<const std::vector<std::pair<double, double>>*(std::size_t stretch)>;
    struct Column_Extremes {
        std::vector<Column> columns;
        // The level-0 stretches whose records lie in more than one column and may change a
        // column's extremes, whose records were not at hand: until they are, each counts
        // whole in every column it crosses.
        std::vector<std::size_t> unread;
    };

    // The extremes of the signal in each of `columns` equal parts of [from, to] (a record at
    // a bound belongs to the part after it): from the largest stretches of any level that lie
    // in one part, and, for the level-0 stretches that cross a bound, from their records.
    // Exact, each column its true least and greatest value, when no stretch is left unread.
    Column_Extremes Exact_Columns(double from, double to, int columns,
                                  const Records_Of& records_of) const;
    // The same with no records at hand.
    std::vector<Column> Columns(double from, double to, int columns) const;
    // The whole signal's time span and value range; Empty() must be false.
    Stretch Whole() const;

  private:
    std::vector<std::vector<Stretch>> levels_;
};

}  // namespace kiravo
