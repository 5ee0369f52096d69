#pragma once

#include <QMainWindow>
#include <QString>

#include "analysis/run_settings.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kiravo {

class Dialogs;
class Rate_Chart;

// The program's one window: the settings of a run, the rate chart, and a menu bar with two
// commands, "&File" (open a capture and run it) and "&About". It holds the settings and shows
// what a run reports; the analysis itself is Extract_Transitions of the analysis library.
// The dialogs it shows go through `dialogs`, which must outlive it.
class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit Form1(Dialogs& dialogs, QWidget* parent = nullptr);

    static QString Extract_File_Name(const QString& in_file_name);
    void Init_MSChart1();
    Rate_Chart& Chart() { return *chart_; }

  private slots:
    void File_Open_Click();
    void About_Click();
    void Save_Chart_Image();

  private:
    void Build_Controls(QWidget* client);
    void Extract_Transitions(const QString& in_file_name);
    Run_Settings Read_Run_Settings() const;
    QFont Font_Fitting_The_Layout() const;
    // A rectangle in 1/1440 inch, in pixels of this screen.
    QRect Twips(int left, int top, int width, int height) const;

    Dialogs& dialogs_;
    QGroupBox* frame4_ = nullptr;
    QLineEdit* thr_upper_ = nullptr;
    QLineEdit* thr_lower_ = nullptr;
    QRadioButton* edge_rising_ = nullptr;
    QRadioButton* edge_falling_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QCheckBox* check1_ = nullptr;
    Rate_Chart* chart_ = nullptr;
};

}  // namespace kiravo
