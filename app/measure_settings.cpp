#include "app/measure_settings.h"

#include <array>
#include <cctype>
#include <string>

#include <QLocale>
#include <QObject>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/read/layout_options.h"
#include "app/settings_problem.h"

namespace kiravo {

namespace {

using Kind = Measure_Field::Kind;

constexpr std::array<Measure_Field, 15> Fields = {{
    {"holdoff", Kind::Number, "Hold-off"},
    {"max-rate", Kind::Number, "Max rate"},
    {"min-rate", Kind::Number, "Min rate"},
    {"max-step", Kind::Number, "Max step %"},
    {"step-window", Kind::Whole, "Step window"},
    {"crossing", Kind::Crossing, "Crossing"},
    {"level", Kind::Number, "Level"},
    {"pulses-per-rev", Kind::Whole, "Pulses per rev"},
    {"per-revolution", Kind::Switch, "Once per revolution"},
    {"teeth", Kind::Whole, "Teeth"},
    {"missing", Kind::Whole, "Missing"},
    {"both-edges", Kind::Switch, "Both edges"},
    {"gap", Kind::Number, "Gap factor"},
    {"split-at-gaps", Kind::Switch, "Split at gaps"},
    {"histogram", Kind::Whole, "Histogram bins"},
}};

// As kiravo-cli takes a count: from 0, so that the library's own check words a 0.
constexpr int Most_Count = 1 << 24;

std::optional<double> Number_Of(const QString& text, char decimal_point) {
    try {
        return Read_Setting_Number(text.toStdString(), "setting", decimal_point);
    } catch (const Analysis_Error&) {
        return std::nullopt;
    }
}

// The library words its checks with kiravo-cli's option names; the window's say them as its
// labels do.
QString In_Window_Words(std::string message) {
    for (const Measure_Field& field : Fields) {
        const std::string name = std::string("--") + field.key;
        const std::string label = std::string("\u201C") + field.label + "\u201D";
        std::size_t at = message.find(name);
        while (at != std::string::npos) {
            const std::size_t end = at + name.size();
            // Only the whole name: "--gap" is not the start of another option's.
            const bool whole_name =
                end == message.size() ||
                !(std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-');
            if (whole_name) message.replace(at, name.size(), label);
            at = message.find(name, at + (whole_name ? label.size() : 1));
        }
    }
    return QString::fromStdString(message);
}

}  // namespace

std::span<const Measure_Field> Measure_Fields() {
    return Fields;
}

const Measure_Field* Find_Measure_Field(const QString& key) {
    for (const Measure_Field& field : Fields) {
        if (key == QLatin1String(field.key)) return &field;
    }
    return nullptr;
}

bool Is_Measure_Text(const Measure_Field& field, const QString& text) {
    if (text.isEmpty()) return true;
    switch (field.kind) {
        case Kind::Number:
            return Number_Of(text, User_Decimal_Point()).has_value();
        case Kind::Whole:
            return Read_Whole_Number(text.toStdString(), 0, Most_Count).has_value();
        case Kind::Switch:
            return text == QLatin1String("true") || text == QLatin1String("false");
        case Kind::Crossing:
            return text == QLatin1String("sample") || text == QLatin1String("interpolate");
    }
    return false;
}

Measure_Texts Measure_Texts_Of(const Measure_Options& options) {
    Measure_Texts texts;
    const auto number = [&](const char* key, const std::optional<double>& value) {
        // The shortest text that reads back as the same number: 0.18, not 0.17999999999999999.
        if (value) {
            texts.insert(QLatin1String(key),
                         QString::number(*value, 'g', QLocale::FloatingPointShortest));
        }
    };
    const auto whole = [&](const char* key, const std::optional<int>& value) {
        if (value) texts.insert(QLatin1String(key), QString::number(*value));
    };
    const auto flag = [&](const char* key, bool value) {
        if (value) texts.insert(QLatin1String(key), QStringLiteral("true"));
    };
    number("holdoff", options.holdoff);
    number("max-rate", options.max_rate);
    number("min-rate", options.min_rate);
    number("max-step", options.max_step_percent);
    if (options.max_step_percent) whole("step-window", options.step_window);
    if (options.crossing == Measure_Options::Crossing::Interpolate) {
        texts.insert(QStringLiteral("crossing"), QStringLiteral("interpolate"));
    }
    number("level", options.level);
    whole("pulses-per-rev", options.pulses_per_rev);
    flag("per-revolution", options.per_revolution);
    whole("teeth", options.teeth);
    whole("missing", options.missing);
    flag("both-edges", options.both_edges);
    number("gap", options.gap_factor);
    flag("split-at-gaps", options.split_at_gaps);
    whole("histogram", options.histogram_bins);
    return texts;
}

Measure_Reading Read_Measure_Texts(const Measure_Texts& texts, std::optional<double> upper,
                                   std::optional<double> lower, char decimal_point) {
    Measure_Reading reading;
    Measure_Options& options = reading.options;
    const auto text_of = [&](const char* key) { return texts.value(QLatin1String(key)).trimmed(); };
    const auto fail = [&](const Measure_Field& field, const QString& text, const QString& want) {
        reading.problem = Settings_Text({.cause = Settings_Problem::Cause::Measure_Text,
                                         .key = QLatin1String(field.label),
                                         .text = text,
                                         .wanted = want});
    };
    for (const Measure_Field& field : Fields) {
        const QString text = text_of(field.key);
        if (text.isEmpty()) continue;
        const std::string key = field.key;
        switch (field.kind) {
            case Kind::Number: {
                const std::optional<double> number = Number_Of(text, decimal_point);
                if (!number) {
                    fail(field, text, QObject::tr("a number"));
                    return reading;
                }
                if (key == "holdoff") options.holdoff = number;
                if (key == "max-rate") options.max_rate = number;
                if (key == "min-rate") options.min_rate = number;
                if (key == "max-step") options.max_step_percent = number;
                if (key == "level") options.level = number;
                if (key == "gap") options.gap_factor = number;
                break;
            }
            case Kind::Whole: {
                const std::optional<int> count =
                    Read_Whole_Number(text.toStdString(), 0, Most_Count);
                if (!count) {
                    fail(field, text, QObject::tr("a whole number from 0 to %1").arg(Most_Count));
                    return reading;
                }
                if (key == "step-window") options.step_window = *count;
                if (key == "pulses-per-rev") options.pulses_per_rev = count;
                if (key == "teeth") options.teeth = count;
                if (key == "missing") options.missing = count;
                if (key == "histogram") options.histogram_bins = count;
                break;
            }
            case Kind::Switch:
                if (text != QLatin1String("true") && text != QLatin1String("false")) {
                    fail(field, text, QObject::tr("true or false"));
                    return reading;
                }
                if (key == "per-revolution") options.per_revolution = text == QLatin1String("true");
                if (key == "both-edges") options.both_edges = text == QLatin1String("true");
                if (key == "split-at-gaps") options.split_at_gaps = text == QLatin1String("true");
                break;
            case Kind::Crossing:
                if (text == QLatin1String("interpolate")) {
                    options.crossing = Measure_Options::Crossing::Interpolate;
                } else if (text != QLatin1String("sample")) {
                    fail(field, text, QObject::tr("sample or interpolate"));
                    return reading;
                }
                break;
        }
    }
    // The step window belongs to the step check: alone it asks for nothing.
    if (!options.max_step_percent) options.step_window = Measure_Options{}.step_window;
    reading.any_given = options.Needs_Measurement() || options.histogram_bins.has_value();
    std::string problem = Measure_Options_Problem(options);
    if (problem.empty() && upper && lower) {
        const Thresholds thresholds{*upper, *lower};
        problem = Level_Problem(options, thresholds);
        if (problem.empty()) problem = Both_Edges_Problem(options, thresholds);
    }
    if (!problem.empty()) reading.problem = QObject::tr("Measure: ") + In_Window_Words(problem);
    return reading;
}

}  // namespace kiravo
