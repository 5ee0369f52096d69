#include "cli/limits.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <charconv>

#include "analysis/core/number_text.h"
#include "cli/batch_figures.h"
#include "cli/cli_problem.h"
#include "cli/file_report.h"

namespace kiravo {

namespace {

std::optional<double> Read_Number(const std::string& text) {
    const Number_Reading reading = Read_Decimal(text);
    if (reading.status != Number_Reading::Status::Number) return std::nullopt;
    return reading.value;
}

// Not figures of a measurement: what was read and how.
bool Is_Description(const QString& key) {
    return key == "file" || key == "layout" || key == "error" || key == "recipe" ||
           key == "format" || key == "channel" || key == "measure" || key == "histogram";
}

void Collect_Figures(const QJsonObject& object, const std::string& prefix,
                     std::vector<std::string>& names) {
    for (auto item = object.constBegin(); item != object.constEnd(); ++item) {
        if (prefix.empty() && Is_Description(item.key())) continue;
        const std::string name = prefix + item.key().toStdString();
        // At the top, a null is a measurement that does not apply (wheel, duty), but for the
        // records, which a report of nothing read does not know.
        const bool figure_of_none =
            item.value().isNull() && (!prefix.empty() || item.key() == "records");
        if (item.value().isObject()) {
            Collect_Figures(item.value().toObject(), name + ".", names);
        } else if (item.value().isDouble() || figure_of_none) {
            names.push_back(name);
        }
    }
}

// Where a figure's key stands in the line, so that the names keep the line's order (the
// parsed object sorts its keys).
std::size_t Place_In_Line(const std::string& line, const std::string& name) {
    std::size_t at = 0;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find('.', begin);
        if (end == std::string::npos) end = name.size();
        std::string key = "\"";
        key.append(name, begin, end - begin);
        key += "\":";
        at = line.find(key, at);
        if (at == std::string::npos) return line.size();
        begin = end + 1;
    }
    return at;
}

// The measurements' figures are in a report only when their option is given: which gives
// the figure `name`, or nothing.
std::string Option_For_Figure(const std::string& name) {
    static const std::pair<const char*, const char*> givers[] = {
        {"duty.", "--both-edges"},
        {"gaps.", "--gap K or --split-at-gaps"},
        {"wheel.", "--teeth N"},
        {"jitter.", "any measurement option (--holdoff, --gap, --both-edges, ...)"},
        {"rejected.", "any measurement option (--holdoff, --gap, --both-edges, ...)"},
        {"rates.p", "any measurement option (--holdoff, --gap, --both-edges, ...)"},
    };
    for (const auto& [prefix, option] : givers) {
        if (name.rfind(prefix, 0) == 0) return option;
    }
    return {};
}

std::string Number_Text(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::vector<std::string> Figure_Names(const File_Report& blank) {
    const std::string line = Json_Line(blank);
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())))
            .object();
    std::vector<std::string> names;
    Collect_Figures(object, "", names);
    std::stable_sort(names.begin(), names.end(),
                     [&line](const std::string& a, const std::string& b) {
                         return Place_In_Line(line, a) < Place_In_Line(line, b);
                     });
    return names;
}

Limit_Reading Read_Limit(const std::string& text, const std::vector<std::string>& names) {
    Limit_Reading reading;
    const std::size_t equals = text.find('=');
    const std::size_t dots = text.find("..", equals == std::string::npos ? 0 : equals);
    if (equals == std::string::npos || dots == std::string::npos) {
        reading.problem = Cli_Text({.cause = Cli_Cause::Limit_Form, .text = text});
        return reading;
    }
    Limit limit;
    limit.text = text;
    limit.name = text.substr(0, equals);
    if (std::find(names.begin(), names.end(), limit.name) == names.end()) {
        std::string known;
        for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
        reading.problem = Cli_Text({.cause = Cli_Cause::Limit_Unknown_Figure,
                                    .text = text,
                                    .other = limit.name,
                                    .list = known,
                                    .giver = Option_For_Figure(limit.name)});
        return reading;
    }
    const std::string low = text.substr(equals + 1, dots - equals - 1);
    const std::string high = text.substr(dots + 2);
    for (const auto& [end_text, end] :
         {std::pair{&low, &limit.low}, std::pair{&high, &limit.high}}) {
        if (end_text->empty()) continue;
        *end = Read_Number(*end_text);
        if (!*end) {
            reading.problem = Cli_Text(
                {.cause = Cli_Cause::Limit_End_Not_A_Number, .text = text, .other = *end_text});
            return reading;
        }
    }
    if (!limit.low && !limit.high) {
        reading.problem = Cli_Text({.cause = Cli_Cause::Limit_Without_End, .text = text});
        return reading;
    }
    if (limit.low && limit.high && *limit.low > *limit.high) {
        reading.problem = Cli_Text({.cause = Cli_Cause::Limit_Ends_Reversed, .text = text});
        return reading;
    }
    reading.limit = std::move(limit);
    return reading;
}

const char* Verdict::Word() const {
    switch (outcome) {
        case Outcome::Pass:
            return "pass";
        case Outcome::Fail:
            return "fail";
        case Outcome::Error:
            return "error";
    }
    return "error";
}

std::string Verdict::Why(const Broken_Limit& broken) {
    const Limit& limit = *broken.limit;
    if (!broken.value) return limit.name + " has no value (limit " + limit.text + ")";
    const std::string value = limit.name + " " + Number_Text(*broken.value);
    if (limit.low && *broken.value < *limit.low) {
        return value + " is below " + Number_Text(*limit.low);
    }
    return value + " is above " + Number_Text(*limit.high);
}

Verdict Judge(const Batch_Figures& report, bool read, const std::vector<Limit>& limits) {
    Verdict verdict;
    // A file not read through has figures of a part only: it is not judged by them.
    if (!read) {
        verdict.outcome = Verdict::Outcome::Error;
        return verdict;
    }
    for (const Limit& limit : limits) {
        const std::optional<double> value = report.Number(limit.name);
        const bool within =
            value && (!limit.low || *value >= *limit.low) && (!limit.high || *value <= *limit.high);
        if (!within) verdict.broken.push_back({&limit, value});
    }
    if (!verdict.broken.empty()) {
        verdict.outcome = Verdict::Outcome::Fail;
    }
    return verdict;
}

}  // namespace kiravo
