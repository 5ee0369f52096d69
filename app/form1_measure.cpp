// Form1's measurements beyond the rate: the Measure group, the figures and histogram of a run
// that measured, and the rejected transitions in the signal view.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/measurement.h"
#include "app/form1.h"
#include "app/histogram_view.h"
#include "app/measure_group.h"
#include "app/statistics_panel.h"
#include "app/window_run_host.h"
#include "chart/rate_chart.h"
#include "chart/signal_view.h"

namespace kiravo {

namespace {

std::optional<double> Threshold_In(const QString& text) {
    try {
        return Read_Setting_Number(text.toStdString(), "setting", User_Decimal_Point());
    } catch (const Analysis_Error&) {
        return std::nullopt;
    }
}

}  // namespace

void Form1::Build_Measure_Docks() {
    measure_ = new Measure_Group(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(measure_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // As wide as the group wants: a label with no field beside it is of no use. A short
    // window scrolls the fields instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(measure_->sizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width());
    measure_dock_ = new QDockWidget(tr("Measure"), this);
    measure_dock_->setObjectName(QStringLiteral("Measure_Dock"));
    measure_dock_->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, measure_dock_);
    // The window opens as it always did; View → Measure (or a stored layout) shows the group.
    measure_dock_->hide();
    // A change runs the capture again, as a threshold's does.
    connect(measure_, &Measure_Group::Edited, this, &Form1::Settings_Edited);

    histogram_ = new Histogram_View(this);
    histogram_->setMinimumHeight(Twips(900));
    histogram_dock_ = new QDockWidget(tr("Histogram"), this);
    histogram_dock_->setObjectName(QStringLiteral("Histogram_Dock"));
    histogram_dock_->setWidget(histogram_);
    addDockWidget(Qt::BottomDockWidgetArea, histogram_dock_);
    tabifyDockWidget(statistics_dock_, histogram_dock_);
    signal_dock_->raise();
}

void Form1::Add_Measure_Menu_Items(QMenu* capture, QMenu* view) {
    QAction* measure = measure_dock_->toggleViewAction();
    measure->setObjectName(QStringLiteral("Show_Measure"));
    measure->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    view->insertAction(
        view->actions().value(view->actions().indexOf(statistics_dock_->toggleViewAction()) + 1),
        histogram_dock_->toggleViewAction());
    view->insertAction(histogram_dock_->toggleViewAction(), measure);

    // Before "Save chart as…": a recipe is about the run, the chart items about its picture.
    QAction* before = nullptr;
    for (QAction* action : capture->actions()) {
        if (action->objectName() == QLatin1String("Save_Chart")) before = action;
    }
    auto* open_recipe = new QAction(tr("Open reci&pe…"), this);
    open_recipe->setObjectName(QStringLiteral("Open_Recipe"));
    connect(open_recipe, &QAction::triggered, this, &Form1::Open_Recipe);
    auto* save_recipe = new QAction(tr("Save recip&e…"), this);
    save_recipe->setObjectName(QStringLiteral("Save_Recipe"));
    connect(save_recipe, &QAction::triggered, this, &Form1::Save_Recipe);
    capture->insertAction(before, open_recipe);
    capture->insertAction(before, save_recipe);
    capture->insertSeparator(before);
    // A recipe changes the settings the run reads: not while one reads.
    run_actions_ << open_recipe;
}

Measure_Reading Form1::Read_Measure() const {
    return Read_Measure_Texts(measure_->Texts(), Threshold_In(thr_upper_->text()),
                              Threshold_In(thr_lower_->text()), User_Decimal_Point());
}

void Form1::Show_Measurements(bool report_usable) {
    const std::vector<double> rates = chart_->All_Rates();
    const bool measured = run_measured_ && controller_ && report_usable;
    static const Measure_Report nothing_found;
    statistics_->Show_Measurements(measured, Compute_Rate_Percentiles(rates),
                                   measured ? controller_->Measured() : nothing_found);
    histogram_->Show(Compute_Rate_Histogram(
        rates, run_measure_.histogram_bins.value_or(Histogram_View::Default_Bins)));
    signal_->Set_Rejected(host_ ? host_->Rejected_Times() : std::vector<double>{},
                          host_ ? host_->Rejected_Values() : std::vector<double>{});
}

}  // namespace kiravo
