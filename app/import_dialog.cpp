#include "app/import_dialog.h"

#include <algorithm>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kiravo {

namespace {

constexpr char Separators[] = {',', ';', '\t', Layout::Space_Separator};

// The fields of one line as a line layout splits it: at the separator (a run of spaces and
// tabs for the space separator, which also ignores leading ones), double quotes keeping a
// separator inside a field. For the preview only; the run reads the file itself.
QStringList Split(const QString& line, char separator) {
    QStringList fields;
    QString field;
    bool quoted = false;
    const bool spaces = separator == Layout::Space_Separator;
    QString text = spaces ? line.trimmed() : line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        const bool ends = !quoted && (spaces ? (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
                                             : c == QLatin1Char(separator));
        if (!ends) {
            field += c;
            continue;
        }
        fields << field.trimmed();
        field.clear();
        if (spaces) {
            while (i + 1 < text.size() &&
                   (text[i + 1] == QLatin1Char(' ') || text[i + 1] == QLatin1Char('\t')))
                ++i;
        }
    }
    fields << field.trimmed();
    return fields;
}

bool Is_Number(QString field, bool decimal_comma) {
    if (decimal_comma) {
        if (field.contains(QLatin1Char('.'))) return false;
        field.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    QLocale::c().toDouble(field, &ok);
    return ok;
}

std::optional<double> Number_In(const QString& text) {
    bool ok = false;
    double value = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok) value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

Import_Dialog::Import_Dialog(QWidget* parent, const QString& path, const std::string& start,
                             const Layout& layout, const QString& note)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Import_Dialog"));
    setWindowTitle(tr("Import %1").arg(QFileInfo(path).fileName()));
    const QString text = QString::fromUtf8(start.data(), static_cast<qsizetype>(start.size()));
    lines_ = text.split(QLatin1Char('\n'));
    for (QString& line : lines_) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    if (lines_.size() > 1 && start.size() >= 65536) lines_.removeLast();  // cut by the limit

    auto* column = new QVBoxLayout(this);
    auto* note_label = new QLabel(note, this);
    note_label->setObjectName(QStringLiteral("Detection_Note"));
    note_label->setWordWrap(true);
    column->addWidget(note_label);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    raw_ = new QPlainTextEdit(this);
    raw_->setObjectName(QStringLiteral("Raw_Lines"));
    raw_->setReadOnly(true);
    raw_->setLineWrapMode(QPlainTextEdit::NoWrap);
    raw_->setFont(QFont(QStringLiteral("monospace")));
    raw_->setPlainText(QStringList(lines_.mid(0, Preview_Lines)).join(QLatin1Char('\n')));
    columns_ = new QTableWidget(this);
    columns_->setObjectName(QStringLiteral("Columns_Preview"));
    columns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    splitter->addWidget(raw_);
    splitter->addWidget(columns_);
    column->addWidget(splitter, 1);

    auto* fields = new QGroupBox(tr("Layout"), this);
    auto* form = new QFormLayout(fields);
    header_lines_ = new QSpinBox(fields);
    header_lines_->setObjectName(QStringLiteral("Header_Lines"));
    header_lines_->setRange(0, 100000);
    form->addRow(tr("&Header lines to skip:"), header_lines_);
    separator_ = new QComboBox(fields);
    separator_->setObjectName(QStringLiteral("Separator"));
    separator_->addItems({tr("comma ,"), tr("semicolon ;"), tr("tab"), tr("spaces")});
    form->addRow(tr("&Separator:"), separator_);
    decimal_comma_ = new QCheckBox(tr("&Decimal comma (3,14)"), fields);
    decimal_comma_->setObjectName(QStringLiteral("Decimal_Comma"));
    form->addRow(QString(), decimal_comma_);
    auto* time_row = new QHBoxLayout;
    time_from_column_ = new QRadioButton(tr("in &column"), fields);
    time_from_column_->setObjectName(QStringLiteral("Time_From_Column"));
    time_column_ = new QSpinBox(fields);
    time_column_->setObjectName(QStringLiteral("Time_Column"));
    time_column_->setRange(1, 10000);
    time_from_interval_ = new QRadioButton(tr("every"), fields);
    time_from_interval_->setObjectName(QStringLiteral("Time_From_Interval"));
    sample_interval_ = new QLineEdit(fields);
    sample_interval_->setObjectName(QStringLiteral("Sample_Interval"));
    start_time_ = new QLineEdit(fields);
    start_time_->setObjectName(QStringLiteral("Start_Time"));
    time_row->addWidget(time_from_column_);
    time_row->addWidget(time_column_);
    time_row->addWidget(time_from_interval_);
    time_row->addWidget(sample_interval_);
    time_row->addWidget(new QLabel(tr("from"), fields));
    time_row->addWidget(start_time_);
    form->addRow(tr("Time:"), time_row);
    value_column_ = new QSpinBox(fields);
    value_column_->setObjectName(QStringLiteral("Value_Column"));
    value_column_->setRange(1, 10000);
    form->addRow(tr("&Value column:"), value_column_);
    column->addWidget(fields);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("Layout_Problem"));
    problem_->setWordWrap(true);
    column->addWidget(problem_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("&Run"));
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Run"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons_);

    Show_Layout(layout);
    connect(header_lines_, &QSpinBox::valueChanged, this, &Import_Dialog::Update_Preview);
    connect(separator_, &QComboBox::currentIndexChanged, this, &Import_Dialog::Update_Preview);
    connect(decimal_comma_, &QCheckBox::toggled, this, &Import_Dialog::Update_Preview);
    connect(time_from_column_, &QRadioButton::toggled, this, &Import_Dialog::Update_Preview);
    connect(time_column_, &QSpinBox::valueChanged, this, &Import_Dialog::Update_Preview);
    connect(sample_interval_, &QLineEdit::textChanged, this, &Import_Dialog::Update_Preview);
    connect(start_time_, &QLineEdit::textChanged, this, &Import_Dialog::Update_Preview);
    connect(value_column_, &QSpinBox::valueChanged, this, &Import_Dialog::Update_Preview);
    Update_Preview();
    resize(720, 600);
}

void Import_Dialog::Show_Layout(const Layout& layout) {
    header_lines_->setValue(layout.header_lines);
    const auto* found = std::find(std::begin(Separators), std::end(Separators), layout.separator);
    separator_->setCurrentIndex(
        found == std::end(Separators) ? 0 : static_cast<int>(found - std::begin(Separators)));
    decimal_comma_->setChecked(layout.decimal_comma);
    (layout.Has_Time_Column() ? time_from_column_ : time_from_interval_)->setChecked(true);
    time_column_->setValue(std::max(1, layout.time_column));
    sample_interval_->setText(
        layout.sample_interval > 0 ? QString::number(layout.sample_interval, 'g', 17) : QString());
    start_time_->setText(QString::number(layout.start_time, 'g', 17));
    value_column_->setValue(layout.value_column);
}

Layout Import_Dialog::Chosen_Layout() const {
    Layout layout;
    layout.records = Layout::Records::Lines;
    layout.header_lines = header_lines_->value();
    layout.separator = Separators[std::clamp(separator_->currentIndex(), 0, 3)];
    layout.decimal_comma = decimal_comma_->isChecked();
    layout.time_column = time_from_column_->isChecked() ? time_column_->value() : 0;
    layout.sample_interval =
        time_from_column_->isChecked() ? 0.0 : Number_In(sample_interval_->text()).value_or(0.0);
    layout.start_time =
        time_from_column_->isChecked() ? 0.0 : Number_In(start_time_->text()).value_or(0.0);
    layout.value_column = value_column_->value();
    return layout;
}

QString Import_Dialog::Problem() const {
    if (time_from_interval_->isChecked()) {
        const auto interval = Number_In(sample_interval_->text());
        if (!interval || *interval <= 0) {
            return tr("The sample interval \"%1\" is not a number above 0.")
                .arg(sample_interval_->text());
        }
        if (!Number_In(start_time_->text())) {
            return tr("The start time \"%1\" is not a number.").arg(start_time_->text());
        }
    }
    return QString::fromStdString(Layout_Problem(Chosen_Layout()));
}

void Import_Dialog::Update_Preview() {
    const Layout layout = Chosen_Layout();
    time_column_->setEnabled(layout.Has_Time_Column());
    sample_interval_->setEnabled(!layout.Has_Time_Column());
    start_time_->setEnabled(!layout.Has_Time_Column());

    QList<QStringList> rows;
    QList<qsizetype> line_numbers;
    int widest = 0;
    for (qsizetype i = layout.header_lines; i < lines_.size() && rows.size() < Preview_Lines; ++i) {
        if (lines_[i].trimmed().isEmpty()) continue;  // blank lines are skipped
        rows << Split(lines_[i], layout.separator);
        line_numbers << i + 1;
        widest = std::max(widest, static_cast<int>(rows.last().size()));
    }
    columns_->clear();
    columns_->setRowCount(static_cast<int>(rows.size()));
    columns_->setColumnCount(std::max({widest, layout.time_column, layout.value_column}));
    QStringList headers;
    for (int c = 1; c <= columns_->columnCount(); ++c) {
        headers << (c == layout.time_column    ? tr("%1: time").arg(c)
                    : c == layout.value_column ? tr("%1: value").arg(c)
                                               : QString::number(c));
    }
    columns_->setHorizontalHeaderLabels(headers);
    QStringList row_names;
    QString first_fault;
    for (int r = 0; r < rows.size(); ++r) {
        const qsizetype line_number = line_numbers[r];
        row_names << tr("line %1").arg(line_number);
        for (int c = 0; c < columns_->columnCount(); ++c) {
            const bool marked = c + 1 == layout.time_column || c + 1 == layout.value_column;
            auto* cell = new QTableWidgetItem(c < rows[r].size() ? rows[r][c] : QString());
            if (marked) {
                QFont bold = cell->font();
                bold.setBold(true);
                cell->setFont(bold);
                const bool missing = c >= rows[r].size();
                const bool not_number = !missing && !Is_Number(rows[r][c], layout.decimal_comma);
                if (missing || not_number) {
                    cell->setBackground(QColor(230, 80, 80, 110));
                    if (first_fault.isEmpty()) {
                        first_fault =
                            missing ? tr("Line %1 has no column %2.").arg(line_number).arg(c + 1)
                                    : tr("Line %1, column %2: \"%3\" is not a number.")
                                          .arg(line_number)
                                          .arg(c + 1)
                                          .arg(rows[r][c]);
                    }
                } else {
                    cell->setBackground(QColor(60, 140, 230, 60));
                }
            }
            columns_->setItem(r, c, cell);
        }
    }
    columns_->setVerticalHeaderLabels(row_names);
    columns_->resizeColumnsToContents();

    const QString problem = Problem();
    problem_->setText(!problem.isEmpty() ? QStringLiteral("⚠ ") + problem
                      : !first_fault.isEmpty()
                          ? QStringLiteral("⚠ ") + first_fault +
                                tr(" The run will stop there: check the header lines and columns.")
                          : tr("Each line of the preview reads as a time and a value."));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

}  // namespace kiravo
