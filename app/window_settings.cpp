#include "app/window_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <optional>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "app/settings_problem.h"

namespace kiravo {

namespace {

constexpr int Settings_Version = 1;

// A number as the run reads the window's texts (the user's decimal point or the period; no
// "inf", "nan" or other white space than blanks), so that a kept value is one a run takes.
bool Is_Number(const QString& text) {
    try {
        (void)Read_Setting_Number(text.toStdString(), "setting");
        return true;
    } catch (const Analysis_Error&) {
        return false;
    }
}

// A value of a settings file, or the reason it cannot be one.
struct Reader {
    QSettings& file;
    std::optional<Settings_Problem> problem;  // the first bad value
    bool problem_in_layout = false;

    QString Text(const char* key, const QString& fallback, bool must_be_number) {
        const QVariant value = file.value(QLatin1String(key));
        if (!value.isValid()) return fallback;
        QString text = value.toString();
        if (value.typeId() != QMetaType::QString || (must_be_number && !Is_Number(text))) {
            Fail(key, text);
            return fallback;
        }
        return text;
    }
    bool Flag(const char* key, bool fallback) {
        const QVariant value = file.value(QLatin1String(key));
        if (!value.isValid()) return fallback;
        const QString text = value.toString();
        if (text != QLatin1String("true") && text != QLatin1String("false")) {
            Fail(key, text);
            return fallback;
        }
        return text == QLatin1String("true");
    }
    int Whole(const char* key, int fallback, int low, int high) {
        const QVariant value = file.value(QLatin1String(key));
        if (!value.isValid()) return fallback;
        bool ok = false;
        const int number = value.toString().toInt(&ok);
        if (!ok || number < low || number > high) {
            Fail(key, value.toString());
            return fallback;
        }
        return number;
    }
    void Fail(const char* key, const QString& text) {
        Fail(
            {.cause = Settings_Problem::Cause::Bad_Value, .key = QLatin1String(key), .text = text});
    }
    void Fail(Settings_Problem found) {
        if (file.group() == QLatin1String("import_layout")) problem_in_layout = true;
        if (!problem) problem = std::move(found);
    }
};

}  // namespace

void Window_Settings::Add_Recent(const QString& path) {
    recent_files.removeAll(path);
    recent_files.prepend(path);
    while (recent_files.size() > Most_Recent_Files) recent_files.removeLast();
}

Loaded_Window_Settings Load_Window_Settings(const QString& file_path) {
    Loaded_Window_Settings loaded;
    using Cause = Settings_Problem::Cause;
    const auto damaged = [&](const Settings_Problem& why) {
        loaded.settings = Window_Settings{};
        loaded.problem = Settings_File_Message(file_path, Settings_Text(why), true);
        return loaded;
    };
    if (!QFileInfo::exists(file_path)) return loaded;
    // QSettings reads almost anything as some INI; a file that is not text is damaged.
    QFile raw(file_path);
    if (!raw.open(QIODevice::ReadOnly)) return damaged({.cause = Cause::Cannot_Be_Read});
    const QByteArray bytes = raw.readAll();
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    (void)QString(utf8.decode(bytes));
    if (bytes.contains('\0') || utf8.hasError()) {
        return damaged({.cause = Cause::Not_Text});
    }
    // Parsed from a copy of its own: QSettings keeps what it parsed of a path for the whole
    // process and tells a format error only to the first reader, so a second load of the same
    // damaged file would pass as good.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        return damaged({.cause = Cause::Cannot_Be_Read});
    }
    QSettings file(copy.fileName(), QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return damaged({.cause = Cause::Not_Ini});
    }
    Reader read{file, {}};
    const int version = read.Whole("version", Settings_Version, 1, 1000);
    if (read.problem) return damaged(*read.problem);  // no version: no file of ours
    if (version != Settings_Version) {
        return damaged({.cause = Cause::Other_Version, .figure = version});
    }
    Window_Settings& s = loaded.settings;
    s.upper_threshold = read.Text("upper_threshold", s.upper_threshold, true);
    s.lower_threshold = read.Text("lower_threshold", s.lower_threshold, true);
    s.multiplier = read.Text("multiplier", s.multiplier, true);
    const QString edge = read.Text("edge", QStringLiteral("rising"), false);
    if (edge != QLatin1String("rising") && edge != QLatin1String("falling"))
        read.Fail("edge", edge);
    s.falling = edge == QLatin1String("falling");
    s.rate_file = read.Flag("rate_file", false);
    s.rate_axis_time = read.Flag("rate_axis_time", false);
    s.last_folder = read.Text("last_folder", QString(), false);
    s.geometry = file.value(QStringLiteral("geometry")).toByteArray();
    s.window_state = file.value(QStringLiteral("window_state")).toByteArray();
    const QVariant recent = file.value(QStringLiteral("recent_files"));
    if (recent.isValid()) {
        s.recent_files = recent.toStringList();
        if (s.recent_files.size() > Window_Settings::Most_Recent_Files) {
            read.Fail({.cause = Cause::Too_Many_Recent,
                       .key = QStringLiteral("recent_files"),
                       .figure = static_cast<int>(s.recent_files.size())});
            s.recent_files = s.recent_files.mid(0, Window_Settings::Most_Recent_Files);  // newest
        }
        if (s.recent_files.removeAll(QString()) > 0) read.Fail("recent_files", QString());
    }
    file.beginGroup(QStringLiteral("measure"));
    for (const Measure_Field& field : Measure_Fields()) {
        const QString text = read.Text(field.key, QString(), false);
        if (!Is_Measure_Text(field, text)) {
            read.Fail(field.key, text);
        } else if (!text.isEmpty()) {
            s.measure.insert(QLatin1String(field.key), text);
        }
    }
    file.endGroup();
    file.beginGroup(QStringLiteral("import_layout"));
    s.has_import_layout = file.contains(QStringLiteral("separator"));
    if (s.has_import_layout) {
        Layout& layout = s.import_layout;
        layout.records = Layout::Records::Lines;
        layout.header_lines = read.Whole("header_lines", 0, 0, 100000);
        const int separator = read.Whole("separator", ',', 0, 127);
        if (separator != ',' && separator != ';' && separator != '\t' &&
            separator != Layout::Space_Separator) {
            read.Fail("import_layout/separator", QString::number(separator));
        }
        layout.separator = static_cast<char>(separator);
        layout.decimal_comma = read.Flag("decimal_comma", false);
        layout.time_column = read.Whole("time_column", 1, 0, 10000);
        layout.value_column = read.Whole("value_column", 2, 1, 10000);
        layout.sample_interval =
            Read_Decimal(read.Text("sample_interval", QStringLiteral("0"), true).toStdString())
                .value;
        layout.start_time =
            Read_Decimal(read.Text("start_time", QStringLiteral("0"), true).toStdString()).value;
        if (const std::string problem = Layout_Problem(layout); !problem.empty()) {
            read.Fail("import_layout", QString::fromStdString(problem));
        }
        // A layout of which any field was bad is not one the user chose: none is kept.
        if (read.problem && read.problem_in_layout) {
            s.import_layout = Layout{};
            s.has_import_layout = false;
        }
    }
    file.endGroup();
    // One bad value costs that value only: it is back to its default, the rest is kept.
    if (read.problem) {
        loaded.problem = Settings_File_Message(file_path, Settings_Text(*read.problem), false);
    }
    return loaded;
}

bool Save_Window_Settings(const QString& file_path, const Window_Settings& s) {
    QSettings file(file_path, QSettings::IniFormat);
    file.clear();
    file.setValue(QStringLiteral("version"), Settings_Version);
    file.setValue(QStringLiteral("upper_threshold"), s.upper_threshold);
    file.setValue(QStringLiteral("lower_threshold"), s.lower_threshold);
    file.setValue(QStringLiteral("edge"),
                  s.falling ? QStringLiteral("falling") : QStringLiteral("rising"));
    file.setValue(QStringLiteral("multiplier"), s.multiplier);
    file.setValue(QStringLiteral("rate_file"), s.rate_file);
    file.setValue(QStringLiteral("rate_axis_time"), s.rate_axis_time);
    file.setValue(QStringLiteral("last_folder"), s.last_folder);
    file.setValue(QStringLiteral("geometry"), s.geometry);
    file.setValue(QStringLiteral("window_state"), s.window_state);
    file.setValue(QStringLiteral("recent_files"), s.recent_files);
    file.beginGroup(QStringLiteral("measure"));
    for (auto given = s.measure.constBegin(); given != s.measure.constEnd(); ++given) {
        if (!given.value().isEmpty()) file.setValue(given.key(), given.value());
    }
    file.endGroup();
    if (s.has_import_layout) {
        file.beginGroup(QStringLiteral("import_layout"));
        const Layout& layout = s.import_layout;
        file.setValue(QStringLiteral("header_lines"), layout.header_lines);
        file.setValue(QStringLiteral("separator"), static_cast<int>(layout.separator));
        file.setValue(QStringLiteral("decimal_comma"), layout.decimal_comma);
        file.setValue(QStringLiteral("time_column"), layout.time_column);
        file.setValue(QStringLiteral("value_column"), layout.value_column);
        file.setValue(QStringLiteral("sample_interval"),
                      QString::number(layout.sample_interval, 'g', 17));
        file.setValue(QStringLiteral("start_time"), QString::number(layout.start_time, 'g', 17));
        file.endGroup();
    }
    file.sync();
    return file.status() == QSettings::NoError;
}

}  // namespace kiravo
