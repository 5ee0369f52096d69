#pragma once

#include <cstdint>
#include <string>

#include "analysis/core/analysis_error.h"

namespace kiravo {

// The run has opened its capture (and created the rate file when asked).
struct Run_Start {
    std::string path;       // as the run was given it
    std::string file_name;  // its last part, what the capture is known by
};

// A transition the run counted. The first (number 1) has no interval and so no rate; the
// others come with the multiplier's rate over their interval, in increasing order.
struct Run_Transition {
    std::int64_t number = 0;
    double time = 0.0;   // its date: the time of the sample before its step
    double value = 0.0;  // that sample's value
    bool rated = false;
    double scaled_rate = 0.0;  // when rated
};

// A transition the measurements turned away (hold-off, rate bounds, step): it has no number
// and no rate. `reason` names the option ("holdoff", "max-rate", "min-rate",
// "max-step", or "crossing" for a second transition found at one interpolated crossing).
struct Run_Rejection {
    double time = 0.0;
    double value = 0.0;
    const char* reason = "";
};

// The run has ended normally.
struct Run_End {
    std::int64_t transitions = 0;
    std::int64_t records = 0;
};

// What a run tells whoever follows it (the window, kiravo-cli, the Python module, the
// benchmark, a test), as events; each follower turns them into its own words and controls.
// Events come from the thread that runs Extract_Transitions, in the order the run makes them;
// an event a follower does not override is let pass.
class Run_Host {
  public:
    virtual ~Run_Host() = default;

    virtual void Run_Started(const Run_Start& start) { (void)start; }
    // The capture holds its header and two records: this run's transitions follow, and
    // nothing told of an earlier run stays.
    virtual void Records_Ready() {}
    virtual void Transition_Found(const Run_Transition& transition) { (void)transition; }
    virtual void Transition_Rejected(const Run_Rejection& rejection) { (void)rejection; }
    // Bytes consumed out of the capture's size (0 when unknown). Returning false cancels the
    // run (it fails with Analysis_Error::Kind::Cancelled).
    virtual bool Progress_Made(std::uint64_t consumed, std::uint64_t size) {
        (void)consumed;
        (void)size;
        return true;
    }
    virtual void Run_Finished(const Run_End& end) { (void)end; }
    // The run ends with `failure`, its files closed; it is thrown to the caller next. Events
    // told before it stay as they were.
    virtual void Run_Failed(const Analysis_Error& failure) { (void)failure; }
};

}  // namespace kiravo
