#include "cli/recipe.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>

#include "cli/cli_problem.h"

namespace kiravo {

namespace {

constexpr const char* Version_Key = "kiravo_recipe";
constexpr int Version = 1;

// Options that say which files to read or what to do instead of reading: they belong to one
// call, not to the settings of a measurement.
constexpr std::array<std::string_view, 5> Not_In_A_Recipe = {"recipe", "files-from", "null", "help",
                                                             "version"};

// Options of which only one may be given; one on the command line replaces the recipe's.
constexpr std::array<std::array<std::string_view, 2>, 2> Excluding_Each_Other = {{
    {"time-column", "sample-interval"},
    {"rate-file", "rate-file-to"},
}};

[[noreturn]] void Refuse(const std::string& recipe_path, const std::string& reason) {
    throw std::runtime_error(
        Cli_Text({.cause = Cli_Cause::Recipe_Refused, .text = recipe_path, .other = reason}));
}

[[noreturn]] void Refuse(const std::string& recipe_path, const Cli_Problem& reason) {
    Refuse(recipe_path, Cli_Text(reason));
}

std::string Key_Reason(const std::string& key, const std::string& why) {
    return Cli_Text({.cause = Cli_Cause::Recipe_Key, .option = key, .other = why});
}

[[noreturn]] void Refuse_Key(const std::string& recipe_path, const std::string& key,
                             Cli_Cause why) {
    Refuse(recipe_path, Key_Reason(key, Cli_Text({.cause = why, .option = key})));
}

std::string Shortest_Text(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The option's value as a command line writes it, or nothing for a value that is not one.
std::optional<std::string> Option_Text(const QJsonValue& value) {
    if (value.isString()) return value.toString().toStdString();
    if (value.isDouble() && std::isfinite(value.toDouble())) return Shortest_Text(value.toDouble());
    return std::nullopt;
}

struct Recipe_Entry {
    std::string key;
    std::vector<std::string> arguments;  // what the run is given
    bool is_switch = false;              // true or false: no argument for false
};

std::vector<Recipe_Entry> Read_Entries(const std::string& recipe_path) {
    std::ifstream in(recipe_path, std::ios::binary);
    if (!in) Refuse(recipe_path, {.cause = Cli_Cause::Recipe_Unopened});
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Refuse(recipe_path, {.cause = Cli_Cause::Recipe_Unread});
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        Refuse(recipe_path, {.cause = Cli_Cause::Recipe_Not_Json,
                             .count = parse_error.offset,
                             .other = parse_error.errorString().toStdString()});
    }
    if (!document.isObject()) Refuse(recipe_path, {.cause = Cli_Cause::Recipe_Not_An_Object});
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(Version_Key);
    if (version.isUndefined()) {
        Refuse(recipe_path, {.cause = Cli_Cause::Recipe_Without_Version, .other = Version_Key});
    }
    if (!version.isDouble() || version.toDouble() != Version) {
        const std::string given = Option_Text(version).value_or("that value");
        Refuse(recipe_path,
               {.cause = Cli_Cause::Recipe_Version_Unknown, .other = Version_Key, .list = given});
    }

    std::vector<Recipe_Entry> entries;
    for (auto item = object.constBegin(); item != object.constEnd(); ++item) {
        const std::string key = item.key().toStdString();
        if (key == Version_Key) continue;
        const auto refuse_key = [&](Cli_Cause why) { Refuse_Key(recipe_path, key, why); };
        for (const std::string_view excluded : Not_In_A_Recipe) {
            if (key == excluded) {
                refuse_key(Cli_Cause::Key_For_The_Command_Line);
            }
        }
        if (key.empty() || key.front() == '-' || key.find('=') != std::string::npos) {
            refuse_key(Cli_Cause::Key_Of_Another_Form);
        }
        Recipe_Entry entry;
        entry.key = key;
        const QJsonValue value = item.value();
        const std::string option = "--" + key;
        if (value.isBool()) {
            entry.is_switch = true;
            if (value.toBool()) entry.arguments.push_back(option);
        } else if (value.isArray()) {
            const QJsonArray list = value.toArray();
            for (const QJsonValue element : list) {
                const std::optional<std::string> text = Option_Text(element);
                if (!text) refuse_key(Cli_Cause::Key_List_Of_Other_Values);
                entry.arguments.push_back(option + "=" + *text);
            }
        } else if (const std::optional<std::string> text = Option_Text(value)) {
            entry.arguments.push_back(option + "=" + *text);
        } else {
            refuse_key(Cli_Cause::Key_Of_Another_Value);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool Mentions(const std::string& message, const std::string& key) {
    for (const std::string& form : {"--" + key + " ", "--" + key + "\"", "--" + key + "'",
                                    "--" + key + ".", "--" + key + ",", "'" + key + "'"}) {
        if (message.find(form) != std::string::npos) return true;
    }
    return false;
}

// The parser's words, said in a recipe's terms.
std::string Recipe_Reason(const std::string& message, const std::string& key) {
    const auto said = [&key](Cli_Cause why) {
        return Key_Reason(key, Cli_Text({.cause = why, .option = key}));
    };
    if (message.starts_with("Unknown option")) return said(Cli_Cause::Key_Not_An_Option);
    if (message.starts_with("Missing value after")) return said(Cli_Cause::Key_Takes_A_Value);
    if (message.starts_with("Unexpected value after")) return said(Cli_Cause::Key_Is_A_Switch);
    return Key_Reason(key, message);
}

// A usage message without the program's name in front and the hint behind.
std::string Usage_Reason(std::string output) {
    const std::string prefix = "kiravo-cli: ";
    if (output.starts_with(prefix)) output.erase(0, prefix.size());
    if (const std::size_t end = output.find('\n'); end != std::string::npos) output.resize(end);
    return output;
}

// The recipe as a command line of its own is checked by the command line's own rules, so that
// a recipe is refused for the reasons and in the words an option would be.
void Check_As_Command_Line(const std::string& recipe_path,
                           const std::vector<Recipe_Entry>& entries) {
    // True or false must name a switch: checked alone and last, so that an option that takes
    // a value has none to take; false gives the run nothing to check.
    for (const Recipe_Entry& entry : entries) {
        if (!entry.is_switch) continue;
        const Parsed_Command_Line alone =
            Parse_Command_Line({"kiravo-cli", "recipe-check.csv", "--" + entry.key});
        const std::string reason = Usage_Reason(alone.output);
        if (reason.starts_with("Missing value after") || reason.starts_with("Unknown option")) {
            Refuse(recipe_path, Recipe_Reason(reason, entry.key));
        }
    }
    std::vector<std::string> probe{"kiravo-cli"};
    for (const Recipe_Entry& entry : entries) {
        probe.insert(probe.end(), entry.arguments.begin(), entry.arguments.end());
    }
    probe.emplace_back("recipe-check.csv");
    const Parsed_Command_Line parsed = Parse_Command_Line(probe);
    if (!parsed.exit_status || *parsed.exit_status == 0) return;
    const std::string reason = Usage_Reason(parsed.output);
    for (const Recipe_Entry& entry : entries) {
        if (Mentions(reason, entry.key)) Refuse(recipe_path, Recipe_Reason(reason, entry.key));
    }
    Refuse(recipe_path, reason);
}

// The long options the command line gives itself, up to "--".
std::set<std::string> Options_Given(const std::vector<std::string>& arguments) {
    std::set<std::string> given;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") break;
        if (!argument.starts_with("--")) continue;
        given.insert(argument.substr(2, argument.find('=') - 2));
    }
    return given;
}

// The path of --recipe, if the command line gives one (the last, as for any option).
std::optional<std::string> Recipe_Path(const std::vector<std::string>& arguments) {
    std::optional<std::string> path;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") break;
        if (argument == "--recipe" && i + 1 < arguments.size()) {
            path = arguments[++i];
        } else if (argument.starts_with("--recipe=")) {
            path = argument.substr(std::string_view("--recipe=").size());
        }
    }
    return path;
}

std::vector<std::string> Arguments_Of(const std::vector<Recipe_Entry>& entries,
                                      const std::set<std::string>& given) {
    std::vector<std::string> arguments;
    for (const Recipe_Entry& entry : entries) {
        bool replaced = false;
        for (const auto& pair : Excluding_Each_Other) {
            const bool in_pair = entry.key == pair[0] || entry.key == pair[1];
            if (in_pair &&
                (given.contains(std::string(pair[0])) || given.contains(std::string(pair[1])))) {
                replaced = true;
            }
        }
        if (!replaced)
            arguments.insert(arguments.end(), entry.arguments.begin(), entry.arguments.end());
    }
    return arguments;
}

}  // namespace

Parsed_Command_Line Parse_Command_Line_With_Recipe(const std::vector<std::string>& arguments) {
    const std::optional<std::string> recipe_path = Recipe_Path(arguments);
    if (!recipe_path) return Parse_Command_Line(arguments);
    std::vector<std::string> expanded;
    try {
        const std::vector<Recipe_Entry> entries = Read_Entries(*recipe_path);
        Check_As_Command_Line(*recipe_path, entries);
        expanded.push_back(arguments.empty() ? std::string("kiravo-cli") : arguments.front());
        const std::vector<std::string> from_recipe =
            Arguments_Of(entries, Options_Given(arguments));
        expanded.insert(expanded.end(), from_recipe.begin(), from_recipe.end());
    } catch (const std::runtime_error& refused) {
        Parsed_Command_Line parsed;
        parsed.exit_status = 2;
        parsed.output = std::string("kiravo-cli: ") + refused.what() + "\n";
        return parsed;
    }
    expanded.insert(expanded.end(), arguments.begin() + 1, arguments.end());
    return Parse_Command_Line(expanded);
}

}  // namespace kiravo
