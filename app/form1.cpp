#include "app/form1.h"

#include <algorithm>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "analysis/core/number_text.h"
#include "analysis/extract_transitions.h"
#include "analysis/output/file_names.h"
#include "app/capture_opener.h"
#include "app/dialogs.h"
#include "app/measure_group.h"
#include "app/plot_keys.h"
#include "app/recent_files_menu.h"
#include "app/setting_number.h"
#include "app/statistics_panel.h"
#include "app/view_coordinator.h"
#include "app/window_run_host.h"
#include "chart/chart_export.h"
#include "chart/rate_chart.h"
#include "chart/signal_view.h"

namespace kiravo {

namespace {

constexpr int Client_Width = 8055;
constexpr int Client_Height = 5025;
constexpr int Dock_Height = 2400;    // the signal view below the chart, in twips
constexpr int Rerun_Pause_Ms = 700;  // after the last change of a setting

const char* const About_Text = "\u00A9 2026\nThe Kiravo developers";

}  // namespace

Form1::Form1(Dialogs& dialogs, const QString& settings_path, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), settings_path_(settings_path), controls_(*this) {
    setObjectName(QStringLiteral("Form1"));
    setAcceptDrops(true);
    views_ = std::make_unique<View_Coordinator>(
        controls_, capture_, *statusBar(),
        [this](const QString& text, bool warning) { Set_Summary(text, warning); },
        [this] { return Run_In_Progress(); });
    opener_ = std::make_unique<Capture_Opener>(
        *this, dialogs_, kept_, capture_,
        [this](const QString& path, const Layout& layout, int channel) {
            Run(path, Report::Done_Box, layout, channel);
        });
    recent_ =
        std::make_unique<Recent_Files_Menu>(*controls_.recent_menu, kept_.recent_files,
                                            [this](const QString& path) { Open_Capture(path); });
    Wire_Controls();

    // A run that ends at once shows no bar; a longer one shows it well within 200 ms.
    progress_timer_ = new QTimer(this);
    progress_timer_->setSingleShot(true);
    progress_timer_->setInterval(80);
    connect(progress_timer_, &QTimer::timeout, this, [this] {
        if (!Run_In_Progress()) return;
        controls_.progress->show();
        controls_.cancel->show();
    });
    plot_keys_ = std::make_unique<Plot_Keys>(*this, *controls_.MSChart1, *controls_.signal_view);

    rerun_timer_ = new QTimer(this);
    rerun_timer_->setSingleShot(true);
    rerun_timer_->setInterval(Rerun_Pause_Ms);
    connect(rerun_timer_, &QTimer::timeout, this, [this] {
        // Not under a dialog the user has open (the file dialog, a message): after it.
        if (QApplication::activeModalWidget() != nullptr ||
            QApplication::activePopupWidget() != nullptr) {
            rerun_timer_->start();
            return;
        }
        if (!capture_.file.isEmpty())
            Run(capture_.file, Report::Summary_Line, capture_.layout, capture_.channel);
    });

    resize(Default_Size());
    resizeDocks({controls_.signal_dock}, {Twips(*this, Dock_Height)}, Qt::Vertical);
    // The docks' title bars are the style's: the client area keeps its height whatever they take.
    layout()->activate();
    if (const int short_by = Twips(*this, Client_Height) - centralWidget()->height();
        short_by > 0) {
        resize(width(), height() + short_by);
    }
    if (!settings_path_.isEmpty()) {
        const Loaded_Window_Settings loaded = Load_Window_Settings(settings_path_);
        settings_problem_ = loaded.problem;
        Apply_Settings(loaded.settings);
    }
    Update_Settings_Hint();
    controls_.Edge[0]->setFocus();
}

Form1::~Form1() = default;

void Form1::Wire_Controls() {
    connect(controls_.file_open, &QAction::triggered, this, &Form1::File_Open_Click);
    connect(controls_.import, &QAction::triggered, this, &Form1::Import_Click);
    connect(controls_.run_again, &QAction::triggered, this, &Form1::Run_Again);
    connect(controls_.open_recipe, &QAction::triggered, this, &Form1::Open_Recipe);
    connect(controls_.save_recipe, &QAction::triggered, this, &Form1::Save_Recipe);
    connect(controls_.save_chart, &QAction::triggered, this, &Form1::Save_Chart_As);
    connect(controls_.about, &QAction::triggered, this, &Form1::About_Click);
    connect(controls_.cancel, &QPushButton::clicked, this, &Form1::Cancel_Run);
    connect(controls_.MSChart1, &Rate_Chart::Save_Image_Requested, this, &Form1::Save_Chart_As);
    connect(controls_.axis_time, &QAction::toggled, this, [this](bool time) {
        Rate_Chart& chart = *controls_.MSChart1;
        chart.Set_Axis_Kind(time ? Rate_Chart::Axis_Kind::Time : Rate_Chart::Axis_Kind::Transition);
        if (time && chart.Axis() != Rate_Chart::Axis_Kind::Time) {
            Set_Summary(tr("This run gave no times to plot the rates against."), true);
        }
    });

    for (QLineEdit* box : {controls_.Thr_Upper, controls_.Thr_Lower, controls_.Text1}) {
        connect(box, &QLineEdit::textEdited, this, &Form1::Settings_Edited);
    }
    connect(controls_.Edge[0], &QRadioButton::toggled, this, &Form1::Settings_Edited);
    // The rate file is written by a run: ticking it runs the capture again to write it.
    connect(controls_.Check1, &QCheckBox::toggled, this, &Form1::Settings_Edited);
    // A change runs the capture again, as a threshold's does.
    connect(controls_.measure, &Measure_Group::Edited, this, &Form1::Settings_Edited);
}

const QString& Form1::Shown_Source() const {
    return views_->Shown_Source();
}

bool Form1::Views_From_Earlier_Run() const {
    return views_->From_Earlier_Run();
}

QSize Form1::Default_Size() const {
    QSize size(Twips(*this, Client_Width), Twips(*this, Client_Height) + Twips(*this, Dock_Height) +
                                               menuBar()->sizeHint().height() +
                                               statusBar()->sizeHint().height());
    // A screen too small for it (a large scale factor) gets a window that fits.
    if (const QScreen* shown_on = screen()) {
        size = size.boundedTo(shown_on->availableGeometry().size() * 0.9);
    }
    return size;
}

void Form1::Apply_Settings(const Window_Settings& settings) {
    kept_ = settings;
    controls_.Thr_Upper->setText(settings.upper_threshold);
    controls_.Thr_Lower->setText(settings.lower_threshold);
    (settings.falling ? controls_.Edge[1] : controls_.Edge[0])->setChecked(true);
    controls_.Text1->setText(settings.multiplier);
    controls_.Check1->setChecked(settings.rate_file);
    controls_.measure->Set_Texts(settings.measure);
    (settings.rate_axis_time ? controls_.axis_time : controls_.axis_transition)->setChecked(true);
    geometry_restored_ = !settings.geometry.isEmpty() && restoreGeometry(settings.geometry);
    if (!geometry_restored_) resize(Default_Size());
    if (!settings.window_state.isEmpty()) restoreState(settings.window_state);
    recent_->Rebuild(!Run_In_Progress());
}

Window_Settings Form1::Current_Settings() const {
    Window_Settings settings = kept_;
    settings.upper_threshold = controls_.Thr_Upper->text();
    settings.lower_threshold = controls_.Thr_Lower->text();
    settings.falling = controls_.Edge[1]->isChecked();
    settings.multiplier = controls_.Text1->text();
    settings.rate_file = controls_.Check1->isChecked();
    settings.measure = controls_.measure->Texts();
    settings.rate_axis_time = controls_.axis_time->isChecked();
    settings.geometry = saveGeometry();
    settings.window_state = saveState();
    return settings;
}

void Form1::Store_Settings() {
    if (settings_path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(settings_path_).absolutePath());
    Save_Window_Settings(settings_path_, Current_Settings());
}

void Form1::closeEvent(QCloseEvent* event) {
    Store_Settings();
    QMainWindow::closeEvent(event);
}

QString Form1::Extract_File_Name(const QString& in_file_name) {
    return QString::fromStdString(kiravo::Extract_File_Name(in_file_name.toStdString()));
}

void Form1::Init_MSChart1() {
    controls_.MSChart1->Init_MSChart1();
}

Measure_Reading Form1::Read_Measure() const {
    return Read_Measure_Texts(controls_.measure->Texts(),
                              Setting_Number(controls_.Thr_Upper->text()),
                              Setting_Number(controls_.Thr_Lower->text()), User_Decimal_Point());
}

Run_Settings Form1::Read_Run_Settings() const {
    Run_Settings settings;
    settings.upper_threshold = controls_.Thr_Upper->text().toStdString();
    settings.lower_threshold = controls_.Thr_Lower->text().toStdString();
    settings.polarity =
        controls_.Edge[0]->isChecked() ? Edge_Polarity::Rising : Edge_Polarity::Falling;
    settings.multiplier = controls_.Text1->text().toStdString();
    settings.rate_file = controls_.Check1->isChecked();
    return settings;
}

void Form1::File_Open_Click() {
    const QString path = opener_->Choose_Capture();
    if (path.isEmpty()) return;  // cancelled: nothing changes
    Open_Capture(path);
}

void Form1::Open_Capture(const QString& path) {
    opener_->Open(path);
}

void Form1::Import_Click() {
    const QString path = opener_->Choose_Capture();
    if (path.isEmpty()) return;
    opener_->Import(path);
}

void Form1::Open_Capture_With_Layout(const QString& path, const Layout& layout) {
    Run(path, Report::Done_Box, layout);
}

void Form1::Run_Again() {
    if (capture_.file.isEmpty()) {
        Set_Summary(tr("Nothing to run again: open a capture first."), false);
        return;
    }
    Run(capture_.file, Report::Summary_Line, capture_.layout, capture_.channel);
}

void Form1::Settings_Edited() {
    Update_Settings_Hint();
    if (capture_.file.isEmpty()) return;
    if (Run_In_Progress()) {
        // The run took its settings at its start. A re-run of the settings gives way to the
        // newer ones at once; a file the user opened is read to its end, then run again.
        run_again_after_this_ = true;
        if (running_report_ == Report::Summary_Line) controller_->Cancel();
        Set_Summary(tr("Settings changed: %1 runs again with them when this run ends.")
                        .arg(Extract_File_Name(capture_.file)),
                    false);
        return;
    }
    rerun_timer_->start();
    Set_Summary(tr("Settings changed: %1 runs again in a moment (Esc: not now).")
                    .arg(Extract_File_Name(capture_.file)),
                false);
}

void Form1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && Run_In_Progress()) {
        Cancel_Run();
        return;
    }
    if (event->key() == Qt::Key_Escape && rerun_timer_->isActive()) {
        rerun_timer_->stop();
        Set_Summary(tr("Not run again; F5 runs it with the new settings."), false);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Form1::Cancel_Run() {
    if (!Run_In_Progress()) return;
    // Stopped by the user: not to be run again by a setting changed meanwhile either.
    run_again_after_this_ = false;
    controller_->Cancel();
    controls_.cancel->setEnabled(false);
    Set_Summary(tr("Cancelling the reading of %1…").arg(Extract_File_Name(capture_.file)), false);
}

void Form1::Set_Run_Actions_Enabled(bool enabled) {
    for (QAction* action : controls_.run_actions) action->setEnabled(enabled);
    recent_->Set_Usable(enabled);
}

void Form1::Show_Progress(std::uint64_t consumed, std::uint64_t size) {
    if (size == 0) {
        controls_.progress->setRange(0, 0);  // a pipe or a device: no end to show
        return;
    }
    controls_.progress->setRange(0, 1000);
    controls_.progress->setValue(static_cast<int>(
        std::min(999.0, 1000.0 * static_cast<double>(consumed) / static_cast<double>(size))));
}

void Form1::Run(const QString& in_file_name, Report report, const Layout& layout, int channel) {
    if (Run_In_Progress()) {
        Set_Summary(tr("%1 is still being read: wait for it to end, or Cancel it (Esc) first.")
                        .arg(Extract_File_Name(capture_.file)),
                    true);
        return;
    }
    // Bad measurement options: the hint says why, and nothing runs with them.
    const Measure_Reading measure = Read_Measure();
    if (!measure.problem.isEmpty()) {
        rerun_timer_->stop();
        Set_Summary(measure.problem, true);
        if (report == Report::Done_Box) {
            dialogs_.Show_Message(this, measure.problem, Dialogs::Message_Kind::Warning);
        }
        return;
    }
    rerun_timer_->stop();
    run_again_after_this_ = false;
    running_report_ = report;
    // The last run's cursors measured the last run's figures.
    views_->Forget_Cursors();
    capture_.file = in_file_name;
    capture_.layout = layout;
    capture_.channel = channel;
    if (QFileInfo(in_file_name).isFile()) {
        kept_.Add_Recent(QFileInfo(in_file_name).absoluteFilePath());
        kept_.last_folder = QFileInfo(in_file_name).absolutePath();
        recent_->Rebuild(!Run_In_Progress());
    }
    // The controller of the last run may still be delivering its end: it goes when that is done.
    if (controller_) controller_.release()->deleteLater();
    host_ = std::make_unique<Window_Run_Host>(
        *this, *controls_.MSChart1,
        [this](std::uint64_t consumed, std::uint64_t size) { Show_Progress(consumed, size); });
    controller_ = std::make_unique<Run_Controller>(*host_);
    connect(controller_.get(), &Run_Controller::Ended, this, &Form1::Run_Ended);

    Run_Options options;
    options.threads = std::max(1U, std::thread::hardware_concurrency());  // one per core
    options.layout = layout;
    options.channel = channel;
    // Often enough that Cancel is heard soon on a slow pipe too; a call costs next to nothing.
    options.progress_interval_bytes = std::uint64_t{64} << 10;
    run_measure_ = measure.options;
    run_measured_ = measure.any_given;
    options.measure = measure.options;
    Measure_Report report_wanted;  // the controller keeps its own: this only asks for one
    if (measure.any_given) options.measure_report = &report_wanted;
    Set_Run_Actions_Enabled(false);
    controls_.progress->setRange(0, 0);
    controls_.cancel->setEnabled(true);
    progress_timer_->start();
    Set_Summary(tr("Reading %1…").arg(Extract_File_Name(in_file_name)), false);
    controller_->Start(QFile::encodeName(in_file_name).toStdString(), Read_Run_Settings(), options);
}

void Form1::Run_Ended(const Run_Controller::Outcome& outcome) {
    progress_timer_->stop();
    controls_.progress->hide();
    controls_.cancel->hide();
    Set_Run_Actions_Enabled(true);
    const QString in_file_name = capture_.file;
    const QString name = Extract_File_Name(in_file_name);
    const Report report = running_report_;
    Window_Run_Host& host = *host_;
    // The signal of this run replaces the last one's only where this run reset the chart:
    // before that it had read nothing that the views show.
    if (host.Chart_Was_Reset()) {
        // An abandoned run's outline is still the run's to write: none of it can be shown.
        views_->Take_Signal(outcome.abandoned ? nullptr : &controller_->Outline());
    }
    // `report_usable`: false for a run left to end by itself, whose report it may still write.
    const auto show_run = [&](bool report_usable) {
        const bool measured = run_measured_ && controller_ && report_usable;
        views_->Show_Run(host, measured ? &controller_->Measured() : nullptr,
                         run_measure_.histogram_bins, name);
    };
    if (outcome.succeeded) {
        show_run(true);
        if (report == Report::Summary_Line) Set_Summary(host.Done_Message(), false);
        Show_Run_Result(in_file_name, outcome.summary, report);
        // The views are drawn before the box that ends the run is shown.
        if (report == Report::Done_Box) {
            dialogs_.Show_Message(this, host.Done_Message(), Dialogs::Message_Kind::Plain);
        }
        Warn_If_Not_A_Capture(in_file_name, outcome.summary, report);
    } else {
        if (host.Chart_Was_Reset()) {
            // The chart shows what this run charted before it ended, and nothing of an earlier
            // run; so do the other views.
            controls_.MSChart1->Show_Points_So_Far();
            show_run(!outcome.abandoned);
        } else {
            views_->Mark_As_Earlier_Run();
        }
        // A recent file that has gone is of no more use in the list.
        if (!QFileInfo(in_file_name).isFile() &&
            kept_.recent_files.removeAll(QFileInfo(in_file_name).absoluteFilePath()) > 0) {
            recent_->Rebuild(!Run_In_Progress());
        }
        QString text = outcome.failure;
        if (views_->From_Earlier_Run()) {
            text +=
                tr(" The views still show %1, from an earlier run.").arg(views_->Shown_Source());
        }
        Set_Summary(text, true);
        if (report == Report::Done_Box) {
            dialogs_.Show_Message(this, outcome.failure, Dialogs::Message_Kind::Warning);
        }
    }
    emit Run_Finished();
    if (run_again_after_this_ && !Run_In_Progress()) {
        run_again_after_this_ = false;
        Run(capture_.file, Report::Summary_Line, capture_.layout, capture_.channel);
    }
}

void Form1::Show_Run_Result(const QString& in_file_name, const Run_Summary& summary,
                            Report report) {
    const QString name = Extract_File_Name(in_file_name);
    QString text = tr("%1: %2 records read, %3 transitions")
                       .arg(name)
                       .arg(summary.records)
                       .arg(summary.transitions);
    if (summary.non_numeric_fields == 0) {
        text += tr(", every field a number.");
    } else {
        text += tr(", %1 fields not numbers (read as 0), the first in record %2.")
                    .arg(summary.non_numeric_fields)
                    .arg(summary.first_non_numeric_record);
    }
    if (controls_.Check1->isChecked()) {
        text += tr(" Rates written to %1.")
                    .arg(QDir::toNativeSeparators(QString::fromStdString(
                        Rate_File_Path(QFile::encodeName(in_file_name).toStdString()))));
    }
    if (report == Report::Summary_Line)
        text = controls_.summary->text() + QStringLiteral(" — ") + text;
    // A record has two fields: more fields that are not numbers than records means most.
    Set_Summary(text, summary.non_numeric_fields > summary.records);
}

void Form1::Warn_If_Not_A_Capture(const QString& in_file_name, const Run_Summary& summary,
                                  Report report) {
    if (summary.non_numeric_fields <= summary.records || report != Report::Done_Box) return;
    dialogs_.Show_Message(
        this,
        tr("\"%1\" does not look like a capture: %2 of its %3 fields were not numbers (the "
           "first in record %4). Is it the file you meant, or does it need File → Import?")
            .arg(Extract_File_Name(in_file_name))
            .arg(summary.non_numeric_fields)
            .arg(2 * summary.records)
            .arg(summary.first_non_numeric_record),
        Dialogs::Message_Kind::Warning);
}

void Form1::Update_Settings_Hint() {
    QStringList hints;
    const auto upper = Setting_Number(controls_.Thr_Upper->text());
    const auto lower = Setting_Number(controls_.Thr_Lower->text());
    if (upper && lower && *upper < *lower) {
        hints << tr("Upper (%1) is below lower (%2): accepted, but a transition then needs the "
                    "signal to pass the two the other way round.")
                     .arg(controls_.Thr_Upper->text(), controls_.Thr_Lower->text());
    }
    const auto multiplier = Setting_Number(controls_.Text1->text());
    if (multiplier && *multiplier == 0.0) {
        hints << tr("A multiplier of 0 makes every scaled rate 0.");
    }
    if (const Measure_Reading measure = Read_Measure(); !measure.problem.isEmpty()) {
        hints << measure.problem + tr(" Nothing runs until it is mended.");
    }
    controls_.settings_hint->setText(
        hints.isEmpty() ? QString() : QStringLiteral("⚠ ") + hints.join(QLatin1Char(' ')));
    controls_.settings_hint->setVisible(!hints.isEmpty());
}

void Form1::Set_Summary(const QString& text, bool warning) {
    controls_.summary->setText(warning ? QStringLiteral("⚠ ") + text : text);
    controls_.summary->setProperty("warning", warning);
    controls_.summary->setToolTip(controls_.summary->text());
}

QString Form1::Summary_Text() const {
    return controls_.summary->text();
}

void Form1::About_Click() {
    dialogs_.Show_Message(this, QString::fromUtf8(About_Text), Dialogs::Message_Kind::Information);
}

QString Form1::Suggested_Chart_Path() const {
    // Beside the capture it shows, named after it; before any run, in the last folder used.
    if (!views_->Shown_Source().isEmpty() && !capture_.file.isEmpty()) {
        const QFileInfo capture(capture_.file);
        const QString name =
            views_->From_Earlier_Run() ? views_->Shown_Source() : capture.fileName();
        return QDir(capture.absolutePath())
            .filePath(QFileInfo(name).completeBaseName() + QStringLiteral("_rates.png"));
    }
    const QString folder = kept_.last_folder.isEmpty() ? QDir::homePath() : kept_.last_folder;
    return QDir(folder).filePath(QStringLiteral("rates.png"));
}

void Form1::Save_Chart_As() {
    const Dialogs::Export_Choice choice = dialogs_.Choose_Export(
        this, Export_Filters(), controls_.MSChart1->size(), Suggested_Chart_Path());
    if (choice.path.isEmpty()) return;
    const std::string error = Export_Chart(*controls_.MSChart1, choice.path, choice.size.width(),
                                           choice.size.height(), choice.scale);
    if (!error.empty()) {
        dialogs_.Show_Message(this, QString::fromStdString(error), Dialogs::Message_Kind::Warning);
        return;
    }
    Set_Summary(tr("Chart saved as %1.").arg(QDir::toNativeSeparators(choice.path)), false);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void Form1::dropEvent(QDropEvent* event) {
    if (Run_In_Progress()) {
        Set_Summary(tr("%1 is still being read: drop the file again when it ends, or Cancel it.")
                        .arg(Extract_File_Name(capture_.file)),
                    true);
        return;
    }
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        event->acceptProposedAction();
        // After the drop has ended, so the program it came from is not held by our run.
        const QString path = url.toLocalFile();
        QTimer::singleShot(0, this, [this, path] { Open_Capture(path); });
        return;
    }
}

}  // namespace kiravo
