#include "app/statistics_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/measurement.h"

namespace kiravo {

namespace {

QString Figure(const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 8) : QStringLiteral("–");
}

}  // namespace

Statistics_Panel::Statistics_Panel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Statistics"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("Statistics_Source"));
    source_->setVisible(false);
    layout->addWidget(source_);
    // One row per span, the figures across: it fits the height of a dock below the chart.
    table_ = new QTableWidget(2, 6, this);
    table_->setObjectName(QStringLiteral("Statistics_Table"));
    table_->setVerticalHeaderLabels({tr("Whole run"), tr("Visible span")});
    table_->setHorizontalHeaderLabels(
        {tr("Count"), tr("Min"), tr("Max"), tr("Mean"), tr("Median"), tr("Std dev")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 6; ++column) {
            table_->setItem(row, column, new QTableWidgetItem(QStringLiteral("–")));
        }
    }
    // The measurements beside the rates' figures: the dock is wide and low.
    auto* figures = new QHBoxLayout;
    figures->addWidget(table_, 3, Qt::AlignTop);
    layout->addLayout(figures);
    // Ctrl+C copies the figures as tab-separated text, to paste them into a report.
    auto* copy = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this,
            [this] { QGuiApplication::clipboard()->setText(As_Text()); });
    measurements_ = new QTableWidget(0, 2, this);
    measurements_->setObjectName(QStringLiteral("Measurements_Table"));
    measurements_->setHorizontalHeaderLabels({tr("Measurement"), tr("Value")});
    measurements_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    measurements_->verticalHeader()->setVisible(false);
    measurements_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    measurements_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    measurements_->setVisible(false);
    figures->addWidget(measurements_, 2);
    cursors_ = new QLabel(tr("Cursors: press A and B over a chart"), this);
    cursors_->setObjectName(QStringLiteral("Cursor_Readout"));
    cursors_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursors_->setWordWrap(true);
    layout->addWidget(cursors_);
    layout->addStretch(1);
}

void Statistics_Panel::Show(const Rate_Statistics& whole_run, const Rate_Statistics& visible_span) {
    int row = 0;
    for (const Rate_Statistics* figures : {&whole_run, &visible_span}) {
        table_->item(row, 0)->setText(QString::number(figures->count));
        table_->item(row, 1)->setText(Figure(figures->min));
        table_->item(row, 2)->setText(Figure(figures->max));
        table_->item(row, 3)->setText(Figure(figures->mean));
        table_->item(row, 4)->setText(Figure(figures->median));
        table_->item(row, 5)->setText(Figure(figures->stdev));
        ++row;
    }
}

void Statistics_Panel::Show_Measurements(bool shown, const Rate_Percentiles& percentiles,
                                         const Measure_Report& found) {
    measurements_->setRowCount(0);
    measurements_->setVisible(shown);
    if (!shown) return;
    const auto add = [this](const char* key, const QString& label, const QString& text) {
        const int row = measurements_->rowCount();
        measurements_->insertRow(row);
        auto* name = new QTableWidgetItem(label);
        name->setData(Qt::UserRole, QLatin1String(key));
        measurements_->setItem(row, 0, name);
        measurements_->setItem(row, 1, new QTableWidgetItem(text));
    };
    const auto figure = [&](const char* key, const QString& label,
                            const std::optional<double>& value) { add(key, label, Figure(value)); };
    const auto count = [&](const char* key, const QString& label, std::int64_t value) {
        add(key, label, QString::number(value));
    };
    figure("rates.p1", tr("Rate, 1st percentile"), percentiles.p1);
    figure("rates.p5", tr("Rate, 5th percentile"), percentiles.p5);
    figure("rates.p95", tr("Rate, 95th percentile"), percentiles.p95);
    figure("rates.p99", tr("Rate, 99th percentile"), percentiles.p99);
    const Jitter_Figures& jitter = found.jitter;
    figure("jitter.period", tr("Period jitter (s)"), jitter.period);
    figure("jitter.cycle_to_cycle_rms", tr("Cycle-to-cycle jitter, RMS (s)"),
           jitter.cycle_to_cycle_rms);
    figure("jitter.cycle_to_cycle_max", tr("Cycle-to-cycle jitter, largest (s)"),
           jitter.cycle_to_cycle_max);
    figure("jitter.tie_rms", tr("Time interval error, RMS (s)"), jitter.tie_rms);
    figure("jitter.tie_peak", tr("Time interval error, peak (s)"), jitter.tie_peak);
    count("rejected.count", tr("Rejected transitions"), found.rejected);
    if (found.misplaced_gaps > 0) {
        count("wheel.misplaced_gaps", tr("Wheel gaps not where they should be"),
              found.misplaced_gaps);
        figure("wheel.first_misplaced_time", tr("First misplaced gap at"),
               found.first_misplaced_time);
    }
    if (found.duty) {
        const Duty_Cycle::Figures& duty = *found.duty;
        count("duty.count", tr("Periods (both edges)"), duty.count);
        figure("duty.mean", tr("Duty cycle, mean"), duty.mean);
        figure("duty.min", tr("Duty cycle, least"), duty.min);
        figure("duty.max", tr("Duty cycle, greatest"), duty.max);
        figure("duty.high.mean", tr("High time, mean (s)"), duty.high_mean);
        figure("duty.low.mean", tr("Low time, mean (s)"), duty.low_mean);
    }
    if (found.gaps) {
        count("gaps.count", tr("Gaps in time"), found.gaps->count);
        figure("gaps.first_time", tr("First gap after"), found.gaps->first_time);
        count("gaps.steps_back", tr("Steps back in time"), found.gaps->steps_back);
    }
}

QString Statistics_Panel::Measurement(const QString& key) const {
    if (measurements_->isHidden()) return {};
    for (int row = 0; row < measurements_->rowCount(); ++row) {
        if (measurements_->item(row, 0)->data(Qt::UserRole).toString() == key) {
            return measurements_->item(row, 1)->text();
        }
    }
    return {};
}

void Statistics_Panel::Set_Source_Note(const QString& source, bool from_earlier_run) {
    source_->setText(tr("Rates of %1").arg(source));
    source_->setVisible(!source.isEmpty());
    source_->setStyleSheet(from_earlier_run
                               ? QStringLiteral("color: rgb(210, 100, 0); font-weight: bold")
                               : QString());
}

QString Statistics_Panel::Source_Note_Text() const {
    return source_->isHidden() ? QString() : source_->text();
}

void Statistics_Panel::Show_Cursors(const QString& readout) {
    cursors_->setText(readout.isEmpty() ? tr("Cursors: press A and B over a chart") : readout);
}

QString Statistics_Panel::As_Text() const {
    QString text = QStringLiteral("span");
    for (int column = 0; column < table_->columnCount(); ++column) {
        text += QLatin1Char('\t') + table_->horizontalHeaderItem(column)->text();
    }
    for (int row = 0; row < table_->rowCount(); ++row) {
        text += QLatin1Char('\n') + table_->verticalHeaderItem(row)->text();
        for (int column = 0; column < table_->columnCount(); ++column) {
            text += QLatin1Char('\t') + table_->item(row, column)->text();
        }
    }
    return text + QLatin1Char('\n');
}

QWidget* Statistics_Panel::Table() const {
    return table_;
}

QString Statistics_Panel::Cell(int figure, int span) const {
    return table_->item(span, figure)->text();
}

}  // namespace kiravo
