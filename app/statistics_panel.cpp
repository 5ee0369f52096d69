#include "app/statistics_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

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
    layout->addWidget(table_);
    // Ctrl+C copies the figures as tab-separated text, to paste them into a report.
    auto* copy = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this,
            [this] { QGuiApplication::clipboard()->setText(As_Text()); });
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
