#include "app/window_run_host.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

#include "app/dialogs.h"
#include "chart/rate_chart.h"

namespace kiravo {

namespace {
constexpr int Progress_Steps = 1000;
constexpr int Show_Progress_After_Ms = 500;
}  // namespace

Window_Run_Host::Window_Run_Host(QWidget& window, Rate_Chart& chart, Dialogs& dialogs,
                                 const QString& capture_name, Done_Report done_report)
    : window_(window), chart_(chart), dialogs_(dialogs), done_report_(done_report) {
    progress_ =
        std::make_unique<QProgressDialog>(QObject::tr("Reading %1…").arg(capture_name),
                                          QObject::tr("Cancel"), 0, Progress_Steps, &window);
    progress_->setWindowTitle(QStringLiteral("Kiravo"));
    // Application-modal: while a run lasts the window takes no input, only Cancel does.
    progress_->setWindowModality(Qt::ApplicationModal);
    // We show it ourselves after a while: its own timer would need an event loop.
    progress_->setMinimumDuration(std::numeric_limits<int>::max());
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    clock_.start();
}

Window_Run_Host::~Window_Run_Host() {
    Close_Progress();
}

void Window_Run_Host::Close_Progress() {
    if (!progress_) return;
    progress_->hide();
    progress_.reset();
}

void Window_Run_Host::Set_Title(const std::string& title) {
    window_.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

void Window_Run_Host::Reset_Chart() {
    chart_.Init_MSChart1();
    times_.clear();
    values_.clear();
    chart_was_reset_ = true;
}

void Window_Run_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    chart_.Write_Point(transition_number, scaled_rate);
}

void Window_Run_Host::Write_Transition(std::int64_t transition_number, double time, double value,
                                       double scaled_rate) {
    times_.push_back(time);
    values_.push_back(value);
    chart_.Write_Point(transition_number, scaled_rate);
}

void Window_Run_Host::First_Transition(double time, double value) {
    times_.push_back(time);
    values_.push_back(value);
}

void Window_Run_Host::Trim_Chart(std::int64_t transition_count) {
    Close_Progress();
    chart_.Trim(transition_count);
}

void Window_Run_Host::Show_Done(const std::string& message) {
    Close_Progress();
    done_message_ = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    if (done_report_ == Done_Report::Box) {
        dialogs_.Show_Message(&window_, done_message_, Dialogs::Message_Kind::Plain);
    }
}

bool Window_Run_Host::Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) {
    if (!progress_) return true;
    if (!progress_->isVisible()) {
        if (clock_.elapsed() < Show_Progress_After_Ms) return true;
        if (size == 0) progress_->setRange(0, 0);  // a pipe or device: no end to show
        progress_->show();
    }
    if (size != 0) {
        const double done = static_cast<double>(consumed) / static_cast<double>(size);
        progress_->setValue(std::min(Progress_Steps - 1, static_cast<int>(done * Progress_Steps)));
    }
    // Only the dialog takes input (it is modal), so this lets Cancel through and nothing else.
    QCoreApplication::processEvents();
    return !progress_->wasCanceled();
}

}  // namespace kiravo
