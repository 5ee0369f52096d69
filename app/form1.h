#pragma once

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QString>

#include "analysis/core/signal_outline.h"
#include "analysis/read/layout.h"
#include "analysis/run_settings.h"
#include "analysis/run_statistics.h"
#include "app/run_controller.h"
#include "app/window_settings.h"

class QAction;
class QCheckBox;
class QDockWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kiravo {

class Dialogs;
class Histogram_View;
class Measure_Group;
class Rate_Chart;
class Signal_Records;
class Signal_View;
class Statistics_Panel;
class Window_Run_Host;

// The program's one window: the settings of a run, the rate chart, the signal view and the
// statistics, a menu bar ("&File", "&View", "&About") and a summary line below. It holds the
// settings and shows what a run reports; the analysis itself is Extract_Transitions of the
// analysis library. What it keeps between starts lives in the INI file `settings_path`
// (empty: nothing is kept). The dialogs it shows go through `dialogs`, which must outlive it.
class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit Form1(Dialogs& dialogs, const QString& settings_path = QString(),
                   QWidget* parent = nullptr);
    ~Form1() override;

    static QString Extract_File_Name(const QString& in_file_name);
    void Init_MSChart1();
    Rate_Chart& Chart() { return *chart_; }
    Signal_View& Signal() { return *signal_; }
    Statistics_Panel& Statistics() { return *statistics_; }
    Histogram_View& Histogram() { return *histogram_; }
    Measure_Group& Measure() { return *measure_; }

    // Opens and runs `path` as File does, ending with the Done box (the command line, a drop,
    // a recent file).
    void Open_Capture(const QString& path);
    // Runs `path` with `layout` (the import dialog's), ending with the Done box.
    void Open_Capture_With_Layout(const QString& path, const Layout& layout);
    // The path of the capture shown; empty before the first run.
    const QString& Current_File() const { return current_file_; }
    // What the summary line says.
    QString Summary_Text() const;
    // True from a run's start until its end has been shown (the run reads on its own thread).
    bool Run_In_Progress() const { return controller_ && controller_->Running(); }
    // Asks the run in progress to stop, as its Cancel button does.
    void Cancel_Run();
    // The capture whose figures the views show, and whether a later run failed without
    // replacing them (they are then labelled as an earlier run's).
    const QString& Shown_Source() const { return shown_source_; }
    bool Views_From_Earlier_Run() const { return views_from_earlier_run_; }
    // Tells, once, that the stored settings could not be used; empty when they could.
    const QString& Settings_Problem() const { return settings_problem_; }
    // The size the window opens at on this screen: the client area of 537 by 335 pixels at 96
    // dots per inch above the docks and the summary line.
    QSize Default_Size() const;
    // True when the window took its place and size from the stored settings.
    bool Geometry_Restored() const { return geometry_restored_; }

  signals:
    // A run has ended, whichever way; tests and the re-run timer wait on it.
    void Run_Finished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A, B and Esc over a chart go to that chart, wherever the focus is.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void File_Open_Click();
    void About_Click();
    void Run_Again();
    void Save_Chart_As();
    void Import_Click();
    void Settings_Edited();

  private:
    enum class Report { Done_Box, Summary_Line };

    void Build_Menus();
    // Shows the import dialog for `path` (whose first bytes are `start`), starting from
    // `layout`; runs the file when the user chooses Run. `note` says what the detection found.
    void Import(const QString& path, const std::string& start, const Layout& layout,
                const QString& note);
    // Shows a binary capture's header in the import dialog; runs the channel the user chooses.
    void Import_Binary(const QString& path);
    void Build_Controls(QWidget* client);
    void Build_Docks();
    void Apply_Settings(const Window_Settings& settings);
    Window_Settings Current_Settings() const;
    void Store_Settings();
    void Rebuild_Recent_Menu();
    // `channel`: of a binary capture, from 1; 0 for none chosen.
    void Run(const QString& in_file_name, Report report, const Layout& layout, int channel = 0);
    void Run_Ended(const Run_Controller::Outcome& outcome);
    void Show_Progress(std::uint64_t consumed, std::uint64_t size);
    void Set_Run_Actions_Enabled(bool enabled);
    // Names, on every view, the capture whose figures it shows.
    void Label_Views(const QString& source, bool from_earlier_run);
    void Show_Hover_Text(const QString& text);
    Run_Settings Read_Run_Settings() const;
    void Show_Run_Result(const QString& in_file_name, const Run_Summary& summary, Report report);
    void Warn_If_Not_A_Capture(const QString& in_file_name, const Run_Summary& summary,
                               Report report);
    void Show_Signal(const std::vector<double>& times, const std::vector<double>& values);
    // Reads every record of the span the signal view shows again, where the outline holds only
    // each stretch's extremes and the span is small enough to draw record by record; else the
    // records of the stretches across its pixel columns' bounds, for each column's true extremes.
    void Show_Signal_Detail();
    // The capture shown, kept open to read its records again; nullptr where it cannot be.
    Signal_Records* Records_Of_Shown();
    void Give_Chart_Its_Times(const std::vector<double>& transition_times);
    // After a run: the whole run's figures and the visible span's.
    void Update_Statistics();
    void Update_Visible_Statistics();
    void Update_Settings_Hint();
    void Show_Transition_In_Signal(qsizetype index);
    void Set_Summary(const QString& text, bool warning);
    QFont Font_Fitting_The_Layout() const;
    QString Suggested_Chart_Path() const;
    // A length in 1/1440 inch, in pixels of this screen.
    int Twips(int twips) const;

    // The measurements beyond the rate (form1_measure.cpp): the Measure group and the
    // histogram in docks of their own, the options a run is given, and what it found.
    void Build_Measure_Docks();
    void Add_Measure_Menu_Items(QMenu* capture, QMenu* view);
    Measure_Reading Read_Measure() const;
    // `report_usable`: false for a run left to end by itself, whose report it may still write.
    void Show_Measurements(bool report_usable);
    // Recipes (form1_recipe.cpp): every setting of a run in kiravo-cli's words.
    void Save_Recipe();
    void Open_Recipe();

    Dialogs& dialogs_;
    QString settings_path_;
    QString settings_problem_;
    Window_Settings kept_;  // what is not in a control: recent files, folder, layout
    QGroupBox* frame4_ = nullptr;
    QLineEdit* thr_upper_ = nullptr;
    QLineEdit* thr_lower_ = nullptr;
    QRadioButton* edge_rising_ = nullptr;
    QRadioButton* edge_falling_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QCheckBox* check1_ = nullptr;
    QLabel* settings_hint_ = nullptr;
    Rate_Chart* chart_ = nullptr;
    Signal_View* signal_ = nullptr;
    Statistics_Panel* statistics_ = nullptr;
    QDockWidget* signal_dock_ = nullptr;
    QDockWidget* statistics_dock_ = nullptr;
    QLabel* summary_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QAction* axis_time_ = nullptr;
    QAction* axis_transition_ = nullptr;
    QTimer* rerun_timer_ = nullptr;
    QTimer* statistics_timer_ = nullptr;
    QTimer* detail_timer_ = nullptr;
    QTimer* progress_timer_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QList<QAction*> run_actions_;  // what starts a run: off while one reads

    QString current_file_;
    Layout current_layout_ = Capture_Layout();
    int current_channel_ = 0;
    Signal_Outline outline_;
    std::unique_ptr<Signal_Records> records_;  // of the capture whose signal is shown
    std::size_t reread_in_span_ = 0;           // records read again for the span shown
    // The run in progress, or the last one; the host outlives its controller.
    std::unique_ptr<Window_Run_Host> host_;
    std::unique_ptr<Run_Controller> controller_;
    Report running_report_ = Report::Done_Box;
    bool run_again_after_this_ = false;  // a setting changed while the run read
    QString shown_source_;
    bool views_from_earlier_run_ = false;
    bool syncing_time_ = false;  // one time axis follows the other
    bool geometry_restored_ = false;
    Rate_Statistics whole_run_;  // figured once a run, the visible span at each zoom
    Measure_Group* measure_ = nullptr;
    QDockWidget* measure_dock_ = nullptr;
    Histogram_View* histogram_ = nullptr;
    QDockWidget* histogram_dock_ = nullptr;
    Measure_Options run_measure_;  // what the last run was given
    bool run_measured_ = false;    // it was given a measurement option
};

}  // namespace kiravo
