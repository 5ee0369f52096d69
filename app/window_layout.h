#pragma once

#include <array>

#include <QCoreApplication>
#include <QFont>
#include <QList>

class QAction;
class QCheckBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kiravo {

class Histogram_View;
class Measure_Group;
class Rate_Chart;
class Signal_View;
class Statistics_Panel;

// A length in 1/1440 inch, in pixels of `widget`'s screen.
int Twips(const QWidget& widget, int twips);

// The face of the window, built into `window` once: its title and icon, the four frames with
// the settings of a run, the rate chart, the docks of the views, the menus, and the summary,
// progress bar and Cancel of the status bar, with their places, tab order and shortcuts. It
// builds and places; what a control does is wired by the window. Every widget belongs to
// `window`; this only points at them.
class Window_Layout {
    Q_DECLARE_TR_FUNCTIONS(Window_Layout)

  public:
    explicit Window_Layout(QMainWindow& window);

    // The settings of a run, under the names the window has always given them.
    QLineEdit* Thr_Upper = nullptr;
    QLineEdit* Thr_Lower = nullptr;
    std::array<QRadioButton*, 2> Edge{};  // 0 rising, 1 falling
    QLineEdit* Text1 = nullptr;           // the multiplier
    QCheckBox* Check1 = nullptr;          // a rate file is written
    Rate_Chart* MSChart1 = nullptr;

    QLabel* settings_hint = nullptr;
    Signal_View* signal_view = nullptr;
    Statistics_Panel* statistics = nullptr;
    Measure_Group* measure = nullptr;
    Histogram_View* histogram = nullptr;
    QDockWidget* signal_dock = nullptr;
    QDockWidget* statistics_dock = nullptr;
    QDockWidget* measure_dock = nullptr;
    QDockWidget* histogram_dock = nullptr;

    QAction* file_open = nullptr;
    QAction* import = nullptr;
    QMenu* recent_menu = nullptr;
    QAction* run_again = nullptr;
    QAction* open_recipe = nullptr;
    QAction* save_recipe = nullptr;
    QAction* save_chart = nullptr;
    QAction* axis_transition = nullptr;
    QAction* axis_time = nullptr;
    QAction* about = nullptr;
    QList<QAction*> run_actions;  // what starts a run: off while one reads

    QLabel* summary = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* cancel = nullptr;

  private:
    void Build_Controls(QWidget& client);
    void Build_Docks();
    void Build_Measure_Docks();
    void Build_Menus();
    void Build_Status_Bar();
    QFont Font_Fitting_The_Layout() const;

    QMainWindow& window_;
};

}  // namespace kiravo
