#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "analysis/core/signal_outline.h"
#include "analysis/extract_transitions.h"
#include "analysis/run_host.h"
#include "analysis/run_settings.h"

namespace kiravo {

struct Measure_Report;

// Runs one Extract_Transitions on a thread of its own, so the window keeps painting and
// answering while a capture is read. The run's calls to its host reach `window_host` on the
// controller's thread as queued calls, in the order the run made them (a transition's point
// may arrive in a batch with the ones before it). The run's settings are copied at Start: a
// setting changed meanwhile is not seen by it. One run per controller; Cancel makes the run end
// at its next progress report with the "Cancelled" failure. A run that does not get there within
// half a second (a FIFO that gives nothing, a disk that hangs) is left to end by itself: its end
// is told at once and whatever it reports later is dropped. Destroying the controller cancels
// the run and drops whatever it still reports.
class Run_Controller : public QObject {
    Q_OBJECT

  public:
    struct Outcome {
        bool succeeded = false;
        Run_Summary summary;  // when it succeeded
        QString failure;      // when it did not: the run's message, for the user
        bool cancelled = false;
        // Transitions found before a failure; -1 where the run did not say.
        std::int64_t transitions_before = -1;
        // Cancelled, and the run did not stop in time (a read that waits): it was left to end
        // by itself, unheard, and gathered no outline that may be used.
        bool abandoned = false;
    };

    // `window_host` must outlive the controller. `options.outline` is replaced by the
    // controller's own outline, handed over in Ended.
    Run_Controller(Run_Host& window_host, QObject* parent = nullptr);
    ~Run_Controller() override;

    void Start(const std::string& in_file_name, const Run_Settings& settings,
               const Run_Options& options);
    void Cancel();
    bool Running() const { return running_; }
    // The signal the run gathered; valid once Ended has been emitted.
    Signal_Outline& Outline();
    // What the measurements found, when `options.measure_report` asked for it at Start (it is
    // replaced by the controller's own, as the outline is); valid once Ended has been emitted.
    const Measure_Report& Measured() const;

  signals:
    // After every host call of the run has been delivered.
    void Ended(const kiravo::Run_Controller::Outcome& outcome);

  private:
    struct Shared;
    class Forwarding_Host;

    void Deliver_End(const Outcome& outcome);
    void Abandon();

    Run_Host& window_host_;
    std::shared_ptr<Shared> shared_;
    bool running_ = false;
    bool abandoned_ = false;
};

}  // namespace kiravo
