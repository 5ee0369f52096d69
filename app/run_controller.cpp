#include "app/run_controller.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <QTimer>

#include "analysis/core/analysis_error.h"
#include "analysis/core/message_catalogue.h"
#include "analysis/measurement.h"

namespace kiravo {

namespace {
// Progress reaches the window at most this often: enough for a bar, not a flood of events.
constexpr auto Progress_Every = std::chrono::milliseconds(30);
// Points go over in batches, so a run of many transitions is not one event each.
constexpr std::size_t Points_Per_Batch = 4096;
// How long closing the window waits for a run to notice its cancel (a read that blocks, a
// FIFO without a writer, may never).
constexpr auto Wait_At_Close = std::chrono::seconds(3);
// How long a cancelled run has to stop before it is left to end by itself.
constexpr int Wait_After_Cancel_Ms = 500;
}  // namespace

struct Run_Controller::Shared {
    std::mutex mutex;
    Run_Controller* receiver = nullptr;  // null once the controller is gone
    std::atomic<bool> cancel{false};
    std::condition_variable ended_signal;
    bool ended = false;
    std::thread thread;
    // Fine enough for a view that reads each pixel column's extremes from it at any zoom down
    // to a few hundred records a column, and bounded: 2^18 stretches of 56 bytes, 14.7 MB.
    Signal_Outline outline{std::size_t{1} << 18};
    Measure_Report measure_report;

    // Runs `call` on the controller's thread, after every call posted before it.
    void Post(std::function<void(Run_Controller&)> call) {
        const std::lock_guard lock(mutex);
        if (receiver == nullptr) return;
        Run_Controller* to = receiver;
        QMetaObject::invokeMethod(
            to,
            [to, call = std::move(call)] {
                if (!to->abandoned_) call(*to);
            },
            Qt::QueuedConnection);
    }
};

class Run_Controller::Forwarding_Host : public Run_Host {
  public:
    explicit Forwarding_Host(Shared& shared) : shared_(shared) {}

    void Run_Started(const Run_Start& start) override {
        Flush();
        shared_.Post([start](Run_Controller& to) { to.window_host_.Run_Started(start); });
    }
    void Records_Ready() override {
        Flush();
        shared_.Post([](Run_Controller& to) { to.window_host_.Records_Ready(); });
    }
    void Transition_Found(const Run_Transition& transition) override {
        events_.push_back({true, transition, {}});
        if (events_.size() >= Points_Per_Batch) Flush();
    }
    void Transition_Rejected(const Run_Rejection& rejection) override {
        // Gone over with the transitions, in one batch: a run may reject as many as it accepts.
        events_.push_back({false, {}, rejection});
        if (events_.size() >= Points_Per_Batch) Flush();
    }
    bool Progress_Made(std::uint64_t consumed, std::uint64_t size) override {
        Flush();
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress_ >= Progress_Every) {
            last_progress_ = now;
            shared_.Post([consumed, size](Run_Controller& to) {
                // The window's answer is not waited for: Cancel reaches the run by its flag.
                (void)to.window_host_.Progress_Made(consumed, size);
            });
        }
        return !shared_.cancel.load(std::memory_order_relaxed);
    }
    void Run_Finished(const Run_End& end) override {
        Flush();
        shared_.Post([end](Run_Controller& to) { to.window_host_.Run_Finished(end); });
    }

    void Flush() {
        if (events_.empty()) return;
        shared_.Post([events = std::move(events_)](Run_Controller& to) {
            for (const Event& event : events) {
                if (event.found) {
                    to.window_host_.Transition_Found(event.transition);
                } else {
                    to.window_host_.Transition_Rejected(event.rejection);
                }
            }
        });
        events_.clear();
    }

  private:
    // A transition found or turned away, in the run's order.
    struct Event {
        bool found;
        Run_Transition transition;
        Run_Rejection rejection;
    };

    Shared& shared_;
    std::vector<Event> events_;
    std::chrono::steady_clock::time_point last_progress_{};
};

Run_Controller::Run_Controller(Run_Host& window_host, QObject* parent)
    : QObject(parent), window_host_(window_host), shared_(std::make_shared<Shared>()) {
    shared_->receiver = this;
}

Run_Controller::~Run_Controller() {
    {
        std::unique_lock lock(shared_->mutex);
        shared_->receiver = nullptr;
        shared_->cancel = true;
        if (!shared_->thread.joinable()) return;
        shared_->ended_signal.wait_for(lock, Wait_At_Close, [this] { return shared_->ended; });
        if (!shared_->ended) {
            // It holds what it uses (the shared state, its own copies), and reports to no one.
            shared_->thread.detach();
            return;
        }
    }
    shared_->thread.join();
}

void Run_Controller::Start(const std::string& in_file_name, const Run_Settings& settings,
                           const Run_Options& options) {
    if (running_ || shared_->thread.joinable()) return;
    running_ = true;
    Run_Options own_options = options;
    own_options.outline = &shared_->outline;
    if (options.measure_report != nullptr) own_options.measure_report = &shared_->measure_report;
    shared_->thread = std::thread([shared = shared_, in_file_name, settings, own_options] {
        Forwarding_Host host(*shared);
        Outcome outcome;
        try {
            outcome.summary = Extract_Transitions(in_file_name, settings, host, own_options);
            outcome.succeeded = true;
        } catch (const Analysis_Error& error) {
            outcome.failure = QString::fromUtf8(error.what());
            outcome.cancelled = error.kind() == Analysis_Error::Kind::Cancelled;
            outcome.transitions_before = error.transitions_before();
        } catch (const std::bad_alloc&) {
            outcome.failure = QString::fromStdString(
                Message_Of({.cause = Failure_Cause::Out_Of_Memory, .file = in_file_name}));
        } catch (const std::exception& error) {
            // Not one of the run's own failures; still the window's to report, not the end of it.
            outcome.failure = QString::fromUtf8(error.what());
        }
        host.Flush();
        shared->Post([outcome](Run_Controller& to) { to.Deliver_End(outcome); });
        const std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->ended_signal.notify_all();
    });
}

void Run_Controller::Cancel() {
    if (!running_ || shared_->cancel) return;
    shared_->cancel = true;
    QTimer::singleShot(Wait_After_Cancel_Ms, this, [this] {
        if (running_) Abandon();
    });
}

void Run_Controller::Abandon() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->receiver = nullptr;
    }
    // It keeps the shared state alive, and stops at its next progress report.
    shared_->thread.detach();
    abandoned_ = true;
    running_ = false;
    Outcome outcome;
    outcome.failure = QString::fromStdString(Message_Of({.cause = Failure_Cause::Cancelled}));
    outcome.cancelled = true;
    outcome.abandoned = true;
    emit Ended(outcome);
}

Signal_Outline& Run_Controller::Outline() {
    return shared_->outline;
}

const Measure_Report& Run_Controller::Measured() const {
    return shared_->measure_report;
}

void Run_Controller::Deliver_End(const Outcome& outcome) {
    // The thread posted this as its last act: joining waits for nothing but its return.
    if (shared_->thread.joinable()) shared_->thread.join();
    running_ = false;
    emit Ended(outcome);
}

}  // namespace kiravo
