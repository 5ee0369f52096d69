#include "app/import_dialog.h"

#include <algorithm>
#include <optional>
#include <string_view>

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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/read/byte_order_marks.h"
#include "analysis/read/layout_detection.h"
#include "analysis/read/layout_options.h"
#include "analysis/read/line_fields.h"
#include "analysis/read/number_reader.h"
#include "app/settings_problem.h"

namespace kiravo {

namespace {

constexpr char Separators[] = {',', ';', '\t', Layout::Space_Separator};

// A field as the run reads it: the reading's own number rule in the layout's decimal point.
bool Is_Number(const std::string& field, bool decimal_comma) {
    return Convert_Decimal(field, decimal_comma ? ',' : '.').status ==
           Number_Reading::Status::Number;
}

// A setting typed in the dialog, read by the rule the run reads the window's settings with.
std::optional<double> Number_In(const QString& text) {
    try {
        return Read_Setting_Number(text.toStdString(), "setting");
    } catch (const Analysis_Error&) {
        return std::nullopt;
    }
}

}  // namespace

Import_Dialog::Import_Dialog(QWidget* parent, const QString& path, const std::string& start,
                             const Layout& layout, const QString& note)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Import_Dialog"));
    setWindowTitle(tr("Import %1").arg(QFileInfo(path).fileName()));
    // The lines as the reading splits them: a byte order mark passed over, CR, LF and CR LF
    // alike, a last line cut by the limit of the start left out.
    std::string_view bytes = start;
    if (bytes.starts_with(Utf8_Byte_Order_Mark)) bytes.remove_prefix(Utf8_Byte_Order_Mark.size());
    for (const std::string_view line : Split_Lines(bytes, start.size() >= Detection_Bytes)) {
        raw_lines_.emplace_back(line);
        lines_ << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }

    auto* column = new QVBoxLayout(this);
    Add_Note(note);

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
    header_lines_->setRange(0, Most_Header_Lines);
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
    time_column_->setRange(1, Most_Columns);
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
    value_column_->setRange(1, Most_Columns);
    form->addRow(tr("&Value column:"), value_column_);
    column->addWidget(fields);

    Add_Buttons();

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
    Fit_To_Screen(QSize(720, 600));
}

Import_Dialog::Import_Dialog(QWidget* parent, const QString& path,
                             const Capture_Description& description, int channel,
                             const QString& note)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Import_Dialog"));
    setWindowTitle(tr("Import %1").arg(QFileInfo(path).fileName()));
    auto* column = new QVBoxLayout(this);
    Add_Note(note);
    auto* format = new QLabel(this);
    format->setObjectName(QStringLiteral("Format_Facts"));
    format->setWordWrap(true);
    const int count = description.channel_count;
    const QString words = QString::fromStdString(description.format_words);
    const QString name = QString::fromStdString(description.format_name);
    QString facts = count == 1 ? tr("Format: %1 (%2), one channel").arg(words, name)
                               : tr("Format: %1 (%2), %3 channels").arg(words, name).arg(count);
    if (count > static_cast<int>(description.channels.size())) {
        facts += tr("; the first %1 are listed").arg(description.channels.size());
    }
    format->setText(facts + QLatin1Char('.'));
    column->addWidget(format);

    header_facts_ = new QTableWidget(this);
    header_facts_->setObjectName(QStringLiteral("Header_Facts"));
    header_facts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    header_facts_->setSelectionBehavior(QAbstractItemView::SelectRows);
    header_facts_->setSelectionMode(QAbstractItemView::SingleSelection);
    header_facts_->setColumnCount(7);
    header_facts_->setHorizontalHeaderLabels({tr("Name"), tr("Record length"),
                                              tr("Sample rate or interval"), tr("First sample at"),
                                              tr("Scale"), tr("Offset"), tr("Segments")});
    header_facts_->setRowCount(static_cast<int>(description.channels.size()));
    channel_ = new QComboBox(this);
    channel_->setObjectName(QStringLiteral("Channel"));
    const auto number = [](double value) { return QString::number(value, 'g', 10); };
    QStringList row_names;
    for (int row = 0; row < header_facts_->rowCount(); ++row) {
        const Source_Info& info = description.channels[static_cast<std::size_t>(row)].info;
        const QString label = QString::fromStdString(Channel_Label(description, row + 1));
        row_names << QString::number(row + 1);
        channel_->addItem(tr("%1: %2").arg(row + 1).arg(label));
        const QString length =
            info.samples_known ? tr("%L1 samples").arg(info.samples) : tr("not in the header");
        const QString timing =
            info.rate > 0 ? tr("%1 Hz (every %2 s)").arg(number(info.rate), number(1.0 / info.rate))
                          : tr("every %1 s").arg(number(info.interval));
        const double first = info.rate > 0 ? 0.0
                             : info.segment_samples > 0 && !info.segment_starts.empty()
                                 ? info.segment_starts.front()
                                 : info.first_time;
        const QString segments =
            info.segment_samples > 0
                ? tr("%1 of %L2 samples").arg(info.segment_starts.size()).arg(info.segment_samples)
                : tr("one");
        const QStringList cells{label,
                                length,
                                timing,
                                tr("%1 s").arg(number(first)),
                                number(info.scale),
                                number(info.offset),
                                segments};
        for (int c = 0; c < cells.size(); ++c) {
            header_facts_->setItem(row, c, new QTableWidgetItem(cells[c]));
        }
    }
    header_facts_->setVerticalHeaderLabels(row_names);
    header_facts_->resizeColumnsToContents();
    column->addWidget(header_facts_, 1);

    auto* choice = new QFormLayout;
    choice->addRow(tr("&Channel to read:"), channel_);
    column->addLayout(choice);
    Add_Buttons();
    connect(channel_, &QComboBox::currentIndexChanged, header_facts_,
            [this](int index) { header_facts_->selectRow(index); });
    connect(header_facts_, &QTableWidget::currentCellChanged, channel_,
            [this](int row) { channel_->setCurrentIndex(row); });
    channel_->setCurrentIndex(std::clamp(channel, 1, std::max(1, channel_->count())) - 1);
    header_facts_->selectRow(channel_->currentIndex());
    problem_->setText(channel_->count() > 0 ? tr("The run reads the chosen channel's samples.")
                                            : tr("⚠ The header lists no channel to read."));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(channel_->count() > 0);
    Fit_To_Screen(QSize(720, 420));
}

void Import_Dialog::Fit_To_Screen(QSize wanted) {
    // At a large scale factor the wanted size can be wider than the screen itself.
    const QScreen* shown_on = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (shown_on != nullptr) wanted = wanted.boundedTo(shown_on->availableGeometry().size() * 0.9);
    resize(wanted);
}

QLabel* Import_Dialog::Add_Note(const QString& note) {
    auto* note_label = new QLabel(note, this);
    note_label->setObjectName(QStringLiteral("Detection_Note"));
    note_label->setWordWrap(true);
    note_label->setVisible(!note.isEmpty());
    layout()->addWidget(note_label);
    return note_label;
}

void Import_Dialog::Add_Buttons() {
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("Layout_Problem"));
    problem_->setWordWrap(true);
    layout()->addWidget(problem_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("&Run"));
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Run"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons_);
}

int Import_Dialog::Chosen_Channel() const {
    return channel_ != nullptr ? channel_->currentIndex() + 1 : 0;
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
    if (Is_Binary()) return Capture_Layout();  // the header says how the samples lie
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
    if (Is_Binary()) return channel_->count() > 0 ? QString() : problem_->text();
    if (time_from_interval_->isChecked()) {
        const auto interval = Number_In(sample_interval_->text());
        if (!interval || *interval <= 0) {
            return Settings_Text({.cause = Settings_Problem::Cause::Interval_Not_Above_Zero,
                                  .text = sample_interval_->text()});
        }
        if (!Number_In(start_time_->text())) {
            return Settings_Text({.cause = Settings_Problem::Cause::Not_A_Number,
                                  .key = tr("start time"),
                                  .text = start_time_->text()});
        }
    }
    return QString::fromStdString(Layout_Problem(Chosen_Layout()));
}

void Import_Dialog::Update_Preview() {
    const Layout layout = Chosen_Layout();
    time_column_->setEnabled(layout.Has_Time_Column());
    sample_interval_->setEnabled(!layout.Has_Time_Column());
    start_time_->setEnabled(!layout.Has_Time_Column());

    std::vector<std::vector<std::string>> rows;
    QList<qsizetype> line_numbers;
    int widest = 0;
    for (qsizetype i = layout.header_lines;
         i < lines_.size() && rows.size() < static_cast<std::size_t>(Preview_Lines); ++i) {
        const std::string& line = raw_lines_[static_cast<std::size_t>(i)];
        if (Trim_Blanks(line).empty()) continue;  // blank lines are skipped
        rows.push_back(Split_Fields(line, layout.separator));
        line_numbers << i + 1;
        widest = std::max(widest, static_cast<int>(rows.back().size()));
    }
    columns_->clear();
    columns_->setRowCount(static_cast<int>(rows.size()));
    const auto field_text = [](const std::string& field) {
        return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
    };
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
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const std::vector<std::string>& row = rows[static_cast<std::size_t>(r)];
        const int row_size = static_cast<int>(row.size());
        const qsizetype line_number = line_numbers[r];
        row_names << tr("line %1").arg(line_number);
        for (int c = 0; c < columns_->columnCount(); ++c) {
            const bool marked = c + 1 == layout.time_column || c + 1 == layout.value_column;
            const auto at = static_cast<std::size_t>(c);
            auto* cell = new QTableWidgetItem(c < row_size ? field_text(row[at]) : QString());
            if (marked) {
                QFont bold = cell->font();
                bold.setBold(true);
                cell->setFont(bold);
                const bool missing = c >= row_size;
                const bool not_number = !missing && !Is_Number(row[at], layout.decimal_comma);
                if (missing || not_number) {
                    cell->setBackground(QColor(230, 80, 80, 110));
                    if (first_fault.isEmpty()) {
                        first_fault = Settings_Text(
                            {.cause = missing ? Settings_Problem::Cause::Preview_Line_Short
                                              : Settings_Problem::Cause::Preview_Not_A_Number,
                             .text = missing ? QString() : field_text(row[at]),
                             .figure = static_cast<int>(line_number),
                             .wanted = QString::number(c + 1)});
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
