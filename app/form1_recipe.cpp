// Form1's recipes: every setting of a run in kiravo-cli's long option names, so that
// `kiravo-cli --recipe FILE` runs what the window ran. A recipe is read by kiravo-cli's own
// reading (cli/recipe), so that the window and kiravo-cli refuse the same recipes for the
// same reasons.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>

#include "analysis/read/layout_options.h"
#include "app/dialogs.h"
#include "app/form1.h"
#include "app/measure_group.h"
#include "app/setting_number.h"
#include "app/settings_problem.h"
#include "cli/recipe.h"

namespace kiravo {

namespace {

constexpr const char* Version_Key = "kiravo_recipe";

void Put_Layout(QJsonObject& recipe, const Layout& layout) {
    // The capture's own layout is what kiravo-cli reads without a layout option.
    if (layout.records != Layout::Records::Lines) return;
    recipe.insert(QStringLiteral("header-lines"), layout.header_lines);
    recipe.insert(QStringLiteral("separator"), QLatin1String(Separator_Name(layout.separator)));
    recipe.insert(QStringLiteral("decimal-comma"), layout.decimal_comma);
    if (layout.Has_Time_Column()) {
        recipe.insert(QStringLiteral("time-column"), layout.time_column);
    } else {
        recipe.insert(QStringLiteral("sample-interval"), layout.sample_interval);
        recipe.insert(QStringLiteral("start"), layout.start_time);
    }
    recipe.insert(QStringLiteral("value-column"), layout.value_column);
}

void Put_Measure(QJsonObject& recipe, const Measure_Texts& texts) {
    for (auto given = texts.constBegin(); given != texts.constEnd(); ++given) {
        const Measure_Field* field = Find_Measure_Field(given.key());
        if (field == nullptr) continue;
        switch (field->kind) {
            case Measure_Field::Kind::Number:
                // The texts are those of checked options: written by Measure_Texts_Of.
                recipe.insert(given.key(), given.value().toDouble());
                break;
            case Measure_Field::Kind::Whole:
                recipe.insert(given.key(), given.value().toInt());
                break;
            case Measure_Field::Kind::Switch:
                recipe.insert(given.key(), given.value() == QLatin1String("true"));
                break;
            case Measure_Field::Kind::Crossing:
                recipe.insert(given.key(), given.value());
                break;
        }
    }
}

// What a recipe may hold that the window has no control for: named, so that the user knows
// the window's run differs from kiravo-cli's there.
QStringList Not_Used_By_The_Window(const Cli_Options& options) {
    QStringList keys;
    if (options.run.channel != 0) keys << QStringLiteral("channel");
    if (!options.rate_file_to.empty()) keys << QStringLiteral("rate-file-to");
    if (!options.plot_path.empty()) keys << QStringLiteral("plot");
    if (!options.run.measure.duty_file.empty()) keys << QStringLiteral("duty-file");
    if (!options.run.measure.rejected_file.empty()) keys << QStringLiteral("rejected-file");
    if (!options.batch.limits.empty()) keys << QStringLiteral("limit");
    return keys;
}

}  // namespace

void Form1::Save_Recipe() {
    // Only what a run would take: the same checks as a run, before any file is written.
    const std::optional<double> upper = Setting_Number(controls_.Thr_Upper->text());
    const std::optional<double> lower = Setting_Number(controls_.Thr_Lower->text());
    const std::optional<double> multiplier = Setting_Number(controls_.Text1->text());
    QString problem;
    const auto not_a_number = [](const QString& setting, const QString& text) {
        return Settings_Text(
            {.cause = Settings_Problem::Cause::Not_A_Number, .key = setting, .text = text});
    };
    if (!upper) problem = not_a_number(tr("upper threshold"), controls_.Thr_Upper->text());
    if (!lower) problem = not_a_number(tr("lower threshold"), controls_.Thr_Lower->text());
    if (!multiplier) problem = not_a_number(tr("multiplier"), controls_.Text1->text());
    const Measure_Reading measure = Read_Measure();
    if (problem.isEmpty()) problem = measure.problem;
    if (!problem.isEmpty()) {
        dialogs_.Show_Message(
            this,
            Settings_Text({.cause = Settings_Problem::Cause::Recipe_Not_Saved, .text = problem}),
            Dialogs::Message_Kind::Warning);
        return;
    }
    const QString folder = kept_.last_folder.isEmpty() ? QDir::homePath() : kept_.last_folder;
    const QString suggested = capture_.file.isEmpty()
                                  ? QDir(folder).filePath(QStringLiteral("recipe.json"))
                                  : QDir(QFileInfo(capture_.file).absolutePath())
                                        .filePath(QFileInfo(capture_.file).completeBaseName() +
                                                  QStringLiteral("_recipe.json"));
    const QString path = dialogs_.Choose_Recipe(this, true, suggested);
    if (path.isEmpty()) return;

    QJsonObject recipe;
    recipe.insert(QLatin1String(Version_Key), 1);
    recipe.insert(QStringLiteral("upper"), *upper);
    recipe.insert(QStringLiteral("lower"), *lower);
    recipe.insert(QStringLiteral("falling"), controls_.Edge[1]->isChecked());
    recipe.insert(QStringLiteral("multiplier"), *multiplier);
    recipe.insert(QStringLiteral("rate-file"), controls_.Check1->isChecked());
    Put_Layout(recipe, capture_.layout);
    Put_Measure(recipe, Measure_Texts_Of(measure.options));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(recipe).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        dialogs_.Show_Message(this,
                              Settings_Text({.cause = Settings_Problem::Cause::Recipe_Not_Written,
                                             .key = QDir::toNativeSeparators(path),
                                             .text = file.errorString()}),
                              Dialogs::Message_Kind::Warning);
        return;
    }
    Set_Summary(tr("Recipe saved as %1: kiravo-cli --recipe runs it the same way.")
                    .arg(QDir::toNativeSeparators(path)),
                false);
}

void Form1::Open_Recipe() {
    if (Run_In_Progress()) return;
    const QString folder = kept_.last_folder.isEmpty() ? QDir::homePath() : kept_.last_folder;
    const QString path = dialogs_.Choose_Recipe(this, false, folder);
    if (path.isEmpty()) return;
    // kiravo-cli's reading of the recipe, over a command line that names a file to read (the
    // file is not opened).
    const Parsed_Command_Line parsed = Parse_Command_Line_With_Recipe(
        {"kiravo", "--recipe", QFile::encodeName(path).toStdString(), "recipe.csv"});
    if (parsed.exit_status) {
        QString why = QString::fromStdString(parsed.output).trimmed();
        if (why.startsWith(QLatin1String("kiravo-cli: "))) why.remove(0, 12);
        dialogs_.Show_Message(this, why + tr(" Nothing was changed."),
                              Dialogs::Message_Kind::Warning);
        return;
    }
    const Cli_Options& options = parsed.options;
    controls_.Thr_Upper->setText(QString::fromStdString(options.settings.upper_threshold));
    controls_.Thr_Lower->setText(QString::fromStdString(options.settings.lower_threshold));
    {
        // One re-run for the whole recipe, not one per control.
        const QSignalBlocker quiet_rising(controls_.Edge[0]);
        const QSignalBlocker quiet_falling(controls_.Edge[1]);
        const QSignalBlocker quiet_check(controls_.Check1);
        (options.settings.polarity == Edge_Polarity::Falling ? controls_.Edge[1]
                                                             : controls_.Edge[0])
            ->setChecked(true);
        controls_.Check1->setChecked(options.settings.rate_file);
    }
    controls_.Text1->setText(QString::fromStdString(options.settings.multiplier));
    controls_.measure->Set_Texts(Measure_Texts_Of(options.run.measure));
    // A recipe without a layout leaves the one the capture is read with.
    if (options.layout_choices.Any()) {
        capture_.layout = options.layout_choices.Apply_To(Capture_Layout());
        kept_.import_layout = capture_.layout;
        kept_.has_import_layout = true;
    }
    Settings_Edited();
    QString note = tr("Recipe %1 opened.").arg(QFileInfo(path).fileName());
    if (const QStringList unused = Not_Used_By_The_Window(options); !unused.isEmpty()) {
        note += tr(" Not used by the window: %1.").arg(unused.join(QStringLiteral(", ")));
    }
    Set_Summary(note + QLatin1Char(' ') + Summary_Text(), false);
}

}  // namespace kiravo
