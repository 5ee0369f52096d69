#pragma once

#include <cstdint>
#include <string>

namespace kiravo {

// What a run needs from whoever shows it: the window, a test or the benchmark.
// Calls come from the thread that runs Extract_Transitions, in the order the run makes them.
class Run_Host {
  public:
    virtual ~Run_Host() = default;

    virtual void Set_Title(const std::string& title) = 0;
    // Prepares the chart for a run: no point from an earlier run stays.
    virtual void Reset_Chart() = 0;
    // The point of transition n (2, 3, ... in increasing order) at its scaled rate.
    virtual void Write_Point(std::int64_t transition_number, double scaled_rate) = 0;
    // The same with the transition's date (the time of the sample before its step) and that
    // sample's value, for hosts that show where the transitions lie; by default the point.
    virtual void Write_Transition(std::int64_t transition_number, double time, double value,
                                  double scaled_rate) {
        (void)time;
        (void)value;
        Write_Point(transition_number, scaled_rate);
    }
    // A transition the measurements rejected (hold-off, rate bounds, step): its date, the value
    // of the sample before its step, and the option that rejected it ("holdoff", "max-rate",
    // "min-rate", "max-step"). It has no number and no rate.
    virtual void Rejected_Transition(double time, double value, const char* reason) {
        (void)time;
        (void)value;
        (void)reason;
    }
    // The first transition, which has no rate.
    virtual void First_Transition(double time, double value) {
        (void)time;
        (void)value;
    }
    // The run has ended normally with `transition_count` transitions.
    virtual void Trim_Chart(std::int64_t transition_count) = 0;
    virtual void Show_Done(const std::string& message) = 0;
    // Bytes consumed out of the file's size (0 when unknown). Returning false cancels the run.
    virtual bool Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) {
        (void)consumed;
        (void)size;
        return true;
    }
};

}  // namespace kiravo
