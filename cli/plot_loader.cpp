#include "cli/plot_loader.h"

#include <unistd.h>

#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "analysis/output/drawn_file.h"
#include "analysis/output/replacement_file.h"

#include "cli/cli_problem.h"
#include "cli/plot/plot_module.h"

namespace kiravo {

namespace {

constexpr int Plot_Width = 1000;
constexpr int Plot_Height = 600;

// Beside the program in the build, in the library folder once installed.
std::vector<std::string> Module_Places() {
    std::vector<std::string> places;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        places.push_back((program.parent_path() / "kiravo-cli-plot.so").string());
        // Installed under another prefix than the one configured (a DESTDIR, a moved tree).
        places.push_back((program.parent_path().parent_path() / KIRAVO_PLOT_MODULE_RELATIVE /
                          "kiravo-cli-plot.so")
                             .string());
    }
    places.emplace_back(KIRAVO_PLOT_MODULE_INSTALLED);
    return places;
}

// The module's messages name the file it drew into; the user knows only the target.
std::string Named_As_Target(std::string message, const std::string& drawn_path,
                            const std::string& target) {
    for (std::size_t at = message.find(drawn_path); at != std::string::npos;
         at = message.find(drawn_path, at + target.size())) {
        message.replace(at, drawn_path.size(), target);
    }
    return message;
}

}  // namespace

bool Is_Plot_Form(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png" || extension == ".svg" || extension == ".pdf";
}

std::string Plot_Rates(const std::string& path, const std::vector<double>& scaled_rates,
                       bool complete) {
    const auto cannot = [&path](Cli_Cause cause, std::string other = {}) {
        return Cli_Text({.cause = cause, .text = path, .other = std::move(other)});
    };
    const Output_Place place = Look_At_Output_Place(path);
    if (place.kind != Output_Place::Kind::Nothing &&
        place.kind != Output_Place::Kind::Regular_File) {
        return cannot(Cli_Cause::Chart_Not_A_File, Output_Place_Name(place.kind));
    }
    if (place.kind == Output_Place::Kind::Regular_File && ::access(path.c_str(), W_OK) != 0) {
        return cannot(Cli_Cause::Chart_Not_Saved, std::strerror(errno));
    }
    // The chart is drawn into a new file beside the target, which takes its place only when
    // the drawing is complete; its name keeps the target's ending, which says the form.
    Replacement_File replacement;
    if (const int error = replacement.Open(path, true, std::filesystem::path(path).extension())) {
        if (error == ENOENT) {
            return cannot(Cli_Cause::Chart_Folder_Missing,
                          std::filesystem::path(path).parent_path().string());
        }
        return cannot(Cli_Cause::Chart_Not_Saved, std::strerror(error));
    }
    static_cast<void>(replacement.Close_Descriptor());
    const std::string drawn_path = replacement.Path();
    std::string tried;
    for (const std::string& place_of_module : Module_Places()) {
        QLibrary module(QString::fromStdString(place_of_module));
        const auto plot = reinterpret_cast<Plot_Rates_Function>(module.resolve(Plot_Entry_Name));
        if (plot == nullptr) {
            tried += (tried.empty() ? "" : "; ") + module.errorString().toStdString();
            continue;
        }
        char message[1024] = {};
        if (plot(drawn_path.c_str(), scaled_rates.data(), scaled_rates.size(), complete, Plot_Width,
                 Plot_Height, message, sizeof message) != 0) {
            replacement.Discard();
            return Named_As_Target(message, drawn_path, path);
        }
        if (!Ends_As_Its_Form(drawn_path, std::filesystem::path(path).extension().string())) {
            replacement.Discard();
            return cannot(Cli_Cause::Chart_Not_Whole);
        }
        if (const int error = replacement.Install()) {
            return cannot(Cli_Cause::Chart_Not_Saved, std::strerror(error));
        }
        return {};
    }
    replacement.Discard();
    return Cli_Text({.cause = Cli_Cause::Chart_Module_Missing, .text = path, .other = tried});
}

}  // namespace kiravo
