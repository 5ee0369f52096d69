#include "app/measure_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace kiravo {

namespace {

constexpr const char* Default_Step_Window = "5";

QString Object_Name(const Measure_Field& field) {
    return QStringLiteral("Measure_") + QString::fromLatin1(field.key).replace('-', '_');
}

// What each field does, in a sentence, where its label is short.
QString Tip_Of(const QString& key) {
    static const QMap<QString, QString> tips = {
        {"holdoff", QObject::tr("Reject a transition less than this time after the last "
                                "accepted one (in the capture's unit of time).")},
        {"max-rate", QObject::tr("Reject a transition whose scaled rate is above this.")},
        {"min-rate", QObject::tr("Reject a transition whose scaled rate is below this.")},
        {"max-step", QObject::tr("Reject a rate more than this percentage from the median of "
                                 "the last accepted rates (the step window).")},
        {"step-window", QObject::tr("How many accepted rates the max step compares with.")},
        {"crossing", QObject::tr("Date a transition by its sample before the step, or where "
                                 "the signal crosses the level between two samples.")},
        {"level", QObject::tr("The level an interpolated crossing dates at (empty: the middle "
                              "of the thresholds).")},
        {"pulses-per-rev", QObject::tr("Pulses a revolution: each rate is over the last N "
                                       "intervals.")},
        {"per-revolution", QObject::tr("With pulses per rev: one rate a revolution.")},
        {"teeth", QObject::tr("A toothed wheel of this many places; its gap marks each "
                              "revolution, which gives one rate.")},
        {"missing", QObject::tr("The teeth missing from the wheel.")},
        {"both-edges", QObject::tr("Find the other edges too: high and low times and the duty "
                                   "cycle.")},
        {"gap", QObject::tr("Report where the time steps by more than this many usual sample "
                            "intervals, or steps back (empty: not looked for; 10 with split).")},
        {"split-at-gaps", QObject::tr("A gap ends the interval: no rate spans it.")},
        {"histogram", QObject::tr("Bins of the histogram of the rates (empty: 20 in the "
                                  "Histogram tab).")},
    };
    return tips.value(key);
}

}  // namespace

Measure_Group::Measure_Group(QWidget* parent) : QGroupBox(tr("Measure:"), parent) {
    setObjectName(QStringLiteral("Measure_Group"));
    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const Measure_Field& field : Measure_Fields()) {
        const QString key = QLatin1String(field.key);
        QWidget* editor = nullptr;
        if (field.kind == Measure_Field::Kind::Switch) {
            auto* box = new QCheckBox(tr(field.label), this);
            connect(box, &QCheckBox::toggled, this, &Measure_Group::Edited);
            switches_.insert(key, box);
            editor = box;
            grid->addWidget(box, row, 0, 1, 2);
        } else {
            auto* label = new QLabel(tr(field.label) + QLatin1Char(':'), this);
            if (field.kind == Measure_Field::Kind::Crossing) {
                crossing_ = new QComboBox(this);
                crossing_->addItem(tr("sample"), QStringLiteral("sample"));
                crossing_->addItem(tr("interpolate"), QStringLiteral("interpolate"));
                connect(crossing_, &QComboBox::activated, this, &Measure_Group::Edited);
                editor = crossing_;
            } else {
                auto* edit = new QLineEdit(this);
                edit->setPlaceholderText(tr("off"));
                // Room for a figure such as 0.000125, so the group fits beside the chart.
                edit->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0.0000125")) +
                                    16);
                connect(edit, &QLineEdit::textEdited, this, &Measure_Group::Edited);
                edits_.insert(key, edit);
                editor = edit;
            }
            label->setBuddy(editor);
            label->setToolTip(Tip_Of(key));
            grid->addWidget(label, row, 0);
            grid->addWidget(editor, row, 1);
        }
        editor->setObjectName(Object_Name(field));
        editor->setToolTip(Tip_Of(key));
        ++row;
    }
    grid->setRowStretch(row, 1);
    Set_Texts({});
}

Measure_Texts Measure_Group::Texts() const {
    Measure_Texts texts;
    for (auto edit = edits_.constBegin(); edit != edits_.constEnd(); ++edit) {
        const QString text = edit.value()->text().trimmed();
        if (!text.isEmpty()) texts.insert(edit.key(), text);
    }
    for (auto box = switches_.constBegin(); box != switches_.constEnd(); ++box) {
        if (box.value()->isChecked()) texts.insert(box.key(), QStringLiteral("true"));
    }
    if (crossing_->currentData().toString() == QLatin1String("interpolate")) {
        texts.insert(QStringLiteral("crossing"), QStringLiteral("interpolate"));
    }
    return texts;
}

void Measure_Group::Set_Texts(const Measure_Texts& texts) {
    const QSignalBlocker quiet(this);
    for (auto edit = edits_.constBegin(); edit != edits_.constEnd(); ++edit) {
        const QString fallback = edit.key() == QLatin1String("step-window")
                                     ? QString::fromLatin1(Default_Step_Window)
                                     : QString();
        edit.value()->setText(texts.value(edit.key(), fallback));
    }
    for (auto box = switches_.constBegin(); box != switches_.constEnd(); ++box) {
        box.value()->setChecked(texts.value(box.key()) == QLatin1String("true"));
    }
    crossing_->setCurrentIndex(
        texts.value(QStringLiteral("crossing")) == QLatin1String("interpolate") ? 1 : 0);
}

}  // namespace kiravo
