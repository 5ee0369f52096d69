#pragma once

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QString>

#include "analysis/measurement.h"
#include "analysis/read/layout.h"
#include "analysis/run_settings.h"
#include "app/current_capture.h"
#include "app/measure_settings.h"
#include "app/run_controller.h"
#include "app/window_layout.h"
#include "app/window_settings.h"

class QTimer;

namespace kiravo {

class Capture_Opener;
class Dialogs;
class Histogram_View;
class Measure_Group;
class Plot_Keys;
class Recent_Files_Menu;
class Rate_Chart;
class Signal_View;
class Statistics_Panel;
class View_Coordinator;
class Window_Run_Host;

// The program's one window: the settings of a run, the rate chart, the signal view and the
// statistics, a menu bar ("&File", "&View", "&About") and a summary line below. It holds the
// settings, starts runs and says how they ended; the analysis itself is Extract_Transitions of
// the analysis library. Its parts: the layout builds the controls, the opener sends a file to
// the run or the import dialog, the run controller reads on a worker thread, the view
// coordinator keeps the views on one run's figures, and the plot keys reach the plots. What it
// keeps between starts lives in the INI file `settings_path` (empty: nothing is kept). The
// dialogs it shows go through `dialogs`, which must outlive it.
class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit Form1(Dialogs& dialogs, const QString& settings_path = QString(),
                   QWidget* parent = nullptr);
    ~Form1() override;

    static QString Extract_File_Name(const QString& in_file_name);
    void Init_MSChart1();
    Rate_Chart& Chart() { return *controls_.MSChart1; }
    Signal_View& Signal() { return *controls_.signal_view; }
    Statistics_Panel& Statistics() { return *controls_.statistics; }
    Histogram_View& Histogram() { return *controls_.histogram; }
    Measure_Group& Measure() { return *controls_.measure; }

    // Opens and runs `path` as File does, ending with the Done box (the command line, a drop,
    // a recent file).
    void Open_Capture(const QString& path);
    // Runs `path` with `layout` (the import dialog's), ending with the Done box.
    void Open_Capture_With_Layout(const QString& path, const Layout& layout);
    // The path of the capture shown; empty before the first run.
    const QString& Current_File() const { return capture_.file; }
    // What the summary line says.
    QString Summary_Text() const;
    // True from a run's start until its end has been shown (the run reads on its own thread).
    bool Run_In_Progress() const { return controller_ && controller_->Running(); }
    // Asks the run in progress to stop, as its Cancel button does.
    void Cancel_Run();
    // The capture whose figures the views show, and whether a later run failed without
    // replacing them (they are then labelled as an earlier run's).
    const QString& Shown_Source() const;
    bool Views_From_Earlier_Run() const;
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

  private slots:
    void File_Open_Click();
    void About_Click();
    void Run_Again();
    void Save_Chart_As();
    void Import_Click();
    void Settings_Edited();

  private:
    enum class Report { Done_Box, Summary_Line };

    // What each control does: the layout only builds them.
    void Wire_Controls();
    void Apply_Settings(const Window_Settings& settings);
    Window_Settings Current_Settings() const;
    void Store_Settings();
    // `channel`: of a binary capture, from 1; 0 for none chosen.
    void Run(const QString& in_file_name, Report report, const Layout& layout, int channel = 0);
    void Run_Ended(const Run_Controller::Outcome& outcome);
    void Show_Progress(std::uint64_t consumed, std::uint64_t size);
    void Set_Run_Actions_Enabled(bool enabled);
    Run_Settings Read_Run_Settings() const;
    // The measurement options as the Measure group's texts give them, checked.
    Measure_Reading Read_Measure() const;
    void Show_Run_Result(const QString& in_file_name, const Run_Summary& summary, Report report);
    void Warn_If_Not_A_Capture(const QString& in_file_name, const Run_Summary& summary,
                               Report report);
    void Update_Settings_Hint();
    void Set_Summary(const QString& text, bool warning);
    QString Suggested_Chart_Path() const;
    // Recipes (form1_recipe.cpp): every setting of a run in kiravo-cli's words.
    void Save_Recipe();
    void Open_Recipe();

    Dialogs& dialogs_;
    QString settings_path_;
    QString settings_problem_;
    Window_Settings kept_;  // what is not in a control: recent files, folder, layout
    Window_Layout controls_;
    Current_Capture capture_;
    std::unique_ptr<View_Coordinator> views_;
    std::unique_ptr<Capture_Opener> opener_;
    std::unique_ptr<Recent_Files_Menu> recent_;
    std::unique_ptr<Plot_Keys> plot_keys_;  // A, B and Esc over a plot go to it
    QTimer* rerun_timer_ = nullptr;
    QTimer* progress_timer_ = nullptr;
    // The run in progress, or the last one; the host outlives its controller.
    std::unique_ptr<Window_Run_Host> host_;
    std::unique_ptr<Run_Controller> controller_;
    Report running_report_ = Report::Done_Box;
    bool run_again_after_this_ = false;  // a setting changed while the run read
    bool geometry_restored_ = false;
    Measure_Options run_measure_;  // what the last run was given
    bool run_measured_ = false;    // it was given a measurement option
};

}  // namespace kiravo
