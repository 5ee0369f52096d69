#pragma once

#include <optional>
#include <span>

#include <QMap>
#include <QString>

#include "analysis/detect/measure_options.h"

namespace kiravo {

// The window's measurement settings as the user typed them, keyed by kiravo-cli's long option
// names ("holdoff", "max-rate", ...), so that the settings file, a recipe and the command line
// name them alike. An absent or empty text is an option not given. Qt Core only: the settings
// file is read without widgets.
using Measure_Texts = QMap<QString, QString>;

struct Measure_Field {
    enum class Kind { Number, Whole, Switch, Crossing };
    const char* key;  // kiravo-cli's option without its dashes
    Kind kind;
    const char* label;  // the window's words for it
};

// Every measurement option the window sets, in the order its Measure group shows them.
std::span<const Measure_Field> Measure_Fields();
const Measure_Field* Find_Measure_Field(const QString& key);

// Whether `text` is a value the field can hold (empty: not given; a switch "true" or "false";
// the crossing "sample" or "interpolate"; numbers by the run's own rule for the window's texts).
bool Is_Measure_Text(const Measure_Field& field, const QString& text);

// The texts that give `options` back (the step window only with a max step).
Measure_Texts Measure_Texts_Of(const Measure_Options& options);

struct Measure_Reading {
    Measure_Options options;
    QString problem;  // empty when the options can run; else why not, in the window's words
    bool any_given = false;
};

// The texts as options for a run, checked by the analysis library's own rules (and the level
// against the thresholds when both are numbers). `decimal_point` is the user's.
Measure_Reading Read_Measure_Texts(const Measure_Texts& texts, std::optional<double> upper,
                                   std::optional<double> lower, char decimal_point);

}  // namespace kiravo
