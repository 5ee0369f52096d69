#include "app/statistics_panel.h"

#include <QHeaderView>
#include <QLabel>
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
    table_ = new QTableWidget(6, 2, this);
    table_->setObjectName(QStringLiteral("Statistics_Table"));
    table_->setHorizontalHeaderLabels({tr("Whole run"), tr("Visible span")});
    table_->setVerticalHeaderLabels(
        {tr("Count"), tr("Min"), tr("Max"), tr("Mean"), tr("Median"), tr("Std dev")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 2; ++column) {
            table_->setItem(row, column, new QTableWidgetItem(QStringLiteral("–")));
        }
    }
    layout->addWidget(table_, 1);
    cursors_ = new QLabel(tr("Cursors: press A and B over a chart"), this);
    cursors_->setObjectName(QStringLiteral("Cursor_Readout"));
    cursors_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursors_->setWordWrap(true);
    layout->addWidget(cursors_);
}

void Statistics_Panel::Show(const Rate_Statistics& whole_run, const Rate_Statistics& visible_span) {
    int column = 0;
    for (const Rate_Statistics* figures : {&whole_run, &visible_span}) {
        table_->item(0, column)->setText(QString::number(figures->count));
        table_->item(1, column)->setText(Figure(figures->min));
        table_->item(2, column)->setText(Figure(figures->max));
        table_->item(3, column)->setText(Figure(figures->mean));
        table_->item(4, column)->setText(Figure(figures->median));
        table_->item(5, column)->setText(Figure(figures->stdev));
        ++column;
    }
}

void Statistics_Panel::Show_Cursors(const QString& readout) {
    cursors_->setText(readout.isEmpty() ? tr("Cursors: press A and B over a chart") : readout);
}

QString Statistics_Panel::Cell(int row, int column) const {
    return table_->item(row, column)->text();
}

}  // namespace kiravo
